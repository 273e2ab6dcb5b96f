/*
 * Makes the tray's decisions from plain values: a mouse message becomes an action, a menu id
 * becomes a command, and UTF-8 text is cut to a fixed UTF-16 buffer. It also finds the feeder
 * window by testing candidates in order and stopping at the first match. No state is kept between
 * calls.
 */
#include "feeder/tray/tray_model.h"

#include "core/base/text.h"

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
  if (const auto cp = decode_utf8(s, i)) return *cp;
  // Stepping over the bad byte is what lets the loop in utf16_fitting reach the end of broken
  // text.
  ++i;
  return kReplacement;
}

}  // namespace

TrayMouseAction tray_mouse_action(std::uint32_t mouse_message) {
  switch (mouse_message) {
    case kContextMenu:
    case kRightButtonUp: return TrayMouseAction::Menu;
    case kLeftButtonUp:
    // One double click yields Show several times, since Windows sends a button-up for each release
    // besides the double-click message; showing the window must therefore bear repeating.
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
      // With units 4 there is room for 3: after two units a pair would make 4, so the text ends at
      // 2 instead of with half a pair.
      if (out.size() + 2 > room) break;
      // U+1F600 leaves v = 0xF600, which gives 0xD83D and then 0xDE00.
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

bool is_main_window(const WindowCandidate& window) {
  if (window.is_tray_window || !window.same_process || window.has_owner) return false;
  // The word must lie wholly within the first 127 units: starting at index 120 it still fits, at
  // 121 its last letter is cut off and the window is passed over.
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
