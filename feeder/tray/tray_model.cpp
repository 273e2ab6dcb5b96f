#include "feeder/tray/tray_model.h"

namespace tarvine {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// WM_CONTEXTMENU, WM_RBUTTONUP, WM_LBUTTONUP, WM_LBUTTONDBLCLK: the icon is
// left at the old notify-icon version, so lParam carries the mouse message.
constexpr std::uint32_t kContextMenu = 0x007B;
constexpr std::uint32_t kRightButtonUp = 0x0205;
constexpr std::uint32_t kLeftButtonUp = 0x0202;
constexpr std::uint32_t kLeftButtonDoubleClick = 0x0203;

// Next code point of UTF-8 text; each invalid lead or broken sequence
// counts as one U+FFFD and consumes one byte.
char32_t next_code_point(std::string_view s, std::size_t& i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char lead = byte(i);
  if (lead < 0x80) {
    ++i;
    return lead;
  }
  std::size_t length = 0;
  char32_t cp = 0;
  char32_t min = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, cp = lead & 0x1F, min = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, cp = lead & 0x0F, min = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, cp = lead & 0x07, min = 0x10000;
  } else {
    ++i;
    return kReplacement;
  }
  if (i + length > s.size()) {
    ++i;
    return kReplacement;
  }
  for (std::size_t k = 1; k < length; ++k) {
    const unsigned char c = byte(i + k);
    if ((c & 0xC0) != 0x80) {
      ++i;
      return kReplacement;
    }
    cp = (cp << 6) | (c & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++i;
    return kReplacement;
  }
  i += length;
  return cp;
}

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

}  // namespace

TrayMouseAction tray_mouse_action(std::uint32_t mouse_message) {
  switch (mouse_message) {
    case kContextMenu:
    case kRightButtonUp: return TrayMouseAction::Menu;
    case kLeftButtonUp:
    case kLeftButtonDoubleClick: return TrayMouseAction::Show;
    default: return TrayMouseAction::None;
  }
}

std::optional<TrayCommand> tray_menu_command(std::uint32_t chosen_id) {
  switch (chosen_id) {
    case kTrayMenuShow: return TrayCommand::Show;
    case kTrayMenuExit: return TrayCommand::Exit;
    default: return std::nullopt;
  }
}

std::u16string utf16_fitting(std::string_view utf8, std::size_t units) {
  std::u16string out;
  if (units == 0) return out;
  const std::size_t room = units - 1;
  std::size_t i = 0;
  while (i < utf8.size()) {
    const char32_t cp = next_code_point(utf8, i);
    if (cp >= 0x10000) {
      if (out.size() + 2 > room) break;
      const char32_t v = cp - 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (v >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
    } else {
      if (out.size() + 1 > room) break;
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

std::string utf8_from_utf16_lossy(std::u16string_view units) {
  std::string out;
  out.reserve(units.size());
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char16_t u = units[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
        units[i + 1] <= 0xDFFF) {
      const char32_t cp = 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(units[i + 1]) - 0xDC00);
      append_utf8(out, cp);
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      append_utf8(out, kReplacement);
    } else {
      append_utf8(out, u);
    }
  }
  return out;
}

bool is_main_window(const WindowCandidate& window) {
  if (window.is_tray_window || !window.same_process || window.has_owner) return false;
  const std::u16string_view held =
      std::u16string_view(window.title).substr(0, kTitleBufferUnits - 1);
  if (held.empty()) return false;
  return utf8_from_utf16_lossy(held).find(kMainWindowWord) != std::string::npos;
}

std::optional<std::size_t> pick_main_window(std::span<const WindowCandidate> windows) {
  for (std::size_t i = 0; i < windows.size(); ++i) {
    if (is_main_window(windows[i])) return i;
  }
  return std::nullopt;
}

}  // namespace tarvine
