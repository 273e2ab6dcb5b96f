/*
 * Turns plain state, such as flags, a stream kind or a status string, into the labels, colours and
 * sizes that the window is drawn with. The functions keep nothing between calls, so equal input
 * gives equal output. The four look functions differ just in the colours, outline and rounding
 * they hand to tinted_look. Sizes are in points; UiScale or the style builder turns them into
 * pixels later.
 */
#include "feeder/theme/panel_rules.h"

#include <cstddef>

namespace tarvine {

FeedButton feed_button_choice(bool feed_running, bool update_required) {
  if (feed_running) return FeedButton::Stop;
  return update_required ? FeedButton::None : FeedButton::Start;
}

PillColors stream_pill_colors(StreamStatus::Kind kind, const ThemePalette& p) {
  switch (kind) {
    case StreamStatus::Kind::Connecting:
    case StreamStatus::Kind::Reconnecting: return {p.warning_text, p.warning_bg};
    case StreamStatus::Kind::Connected: return {p.success_text, p.success_bg};
    case StreamStatus::Kind::Error: return {p.danger_text, p.danger_bg};
    case StreamStatus::Kind::Offline:
    // Both kinds are named instead of left to a default label, so a compiler that checks enum
    // switches can point at a newly added kind.
    case StreamStatus::Kind::Standby: break;
  }
  return {p.text_muted, p.chip_bg};
}

namespace {

// Byte offset just past the first `count` UTF-8 characters (or the size).
std::size_t utf8_prefix(std::string_view text, std::size_t count, std::size_t& chars) {
  std::size_t i = 0;
  chars = 0;
  while (i < text.size()) {
    // Tested before the next character is read, so the offset returned is where character count +
    // 1 begins. When the text ends first, `chars` holds the smaller number found.
    if (chars == count) return i;
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t len = 1;
    if (lead >= 0xF0) len = 4;
    else if (lead >= 0xE0) len = 3;
    else if (lead >= 0xC0) len = 2;
    // The lead byte is consumed whatever it is, so the loop moves on even in malformed text; a
    // stray continuation byte counts as one character.
    ++i;
    // Continuation bytes belong to this character; a broken sequence ends it.
    for (std::size_t k = 1; k < len && i < text.size() &&
                            (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80;
         ++k) {
      ++i;
    }
    ++chars;
  }
  return i;
}

}  // namespace

std::string status_bar_text(std::string_view last_status) {
  std::size_t chars = 0;
  // Asks for one character more than fits: 64 characters give chars = 64 and stay whole, 65 or
  // more give 65 and are cut.
  utf8_prefix(last_status, 65, chars);
  if (chars <= 64) return "Status: " + std::string(last_status);
  // 61 characters plus three dots make 64 again. The cut is in bytes: for 70 two-byte characters
  // it is 122.
  const std::size_t cut = utf8_prefix(last_status, 61, chars);
  return "Status: " + std::string(last_status.substr(0, cut)) + "...";
}

std::string ole_push_label(bool enabled, bool available) {
  if (!available) return "OLE Direct Push: UNAVAILABLE";
  return enabled ? "OLE Direct Push: ON" : "OLE Direct Push: OFF";
}

ButtonLook tab_button_look(bool selected, const ThemePalette& p) {
  if (selected) {
    return tinted_look(p.accent, scale(p.accent, p.dark ? 0.2f : 0.14f),
                       {1.0f, scale(p.accent, 0.55f)}, p.accent, 10.0f);
  }
  return tinted_look(p.text_muted, kTransparent, {0.0f, kTransparent}, p.accent, 10.0f);
}

ButtonLook theme_chip_look(bool selected, const ThemePalette& p) {
  if (selected) return tinted_look(p.on_primary, p.primary, {1.0f, p.primary}, p.accent, 10.0f);
  return tinted_look(p.text, p.control, {1.0f, p.border}, p.accent, 10.0f);
}

ButtonLook accent_pill_look(bool selected, Color32 shade, const ThemePalette& p) {
  if (selected) return tinted_look(shade, scale(shade, 0.22f), {1.5f, shade}, shade, 99.0f);
  return tinted_look(p.text, p.control, {1.0f, p.border}, shade, 99.0f);
}

ButtonLook density_chip_look(bool selected, const ThemePalette& p) {
  if (selected) return tinted_look(p.on_primary, p.accent, {1.0f, p.accent}, p.accent, 10.0f);
  return tinted_look(p.text, p.control, {1.0f, p.border}, p.accent, 10.0f);
}

DensitySpacing density_spacing(bool compact) {
  if (compact) return {8.0f, 6.0f, 10.0f, 5.0f, 10.0f};
  return {10.0f, 8.0f, 12.0f, 6.5f, 14.0f};
}

Margins tab_card_margins(bool compact, bool holds_table) {
  // The order is left, right, top, bottom.
  if (holds_table) return compact ? Margins{10, 10, 8, 8} : Margins{14, 14, 12, 12};
  return compact ? Margins{12, 12, 10, 10} : Margins{16, 16, 14, 14};
}

Margins status_card_margins(bool compact) {
  return compact ? Margins{12, 12, 9, 9} : Margins{14, 14, 12, 12};
}

}  // namespace tarvine
