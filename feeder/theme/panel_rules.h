#pragma once
// The choices the header, tab bar, status bar and Appearance Studio make from
// the window's state, kept apart from drawing so they are plain functions.

#include <string>
#include <string_view>

#include "core/market/stream_status.h"
#include "feeder/theme/button_look.h"
#include "feeder/theme/palette.h"

namespace tarvine {

enum class FeedButton { None, Start, Stop };

// Stop while a feed runs (also when an update is required); Start when none
// runs; no button when none runs and an update is required.
FeedButton feed_button_choice(bool feed_running, bool update_required);

struct PillColors {
  Color32 text;  // the dot and the text
  Color32 fill;
};
PillColors stream_pill_colors(StreamStatus::Kind kind, const ThemePalette& palette);

// "Status: {}" with the whole text up to 64 characters, otherwise its first
// 61 characters and "..." (characters, not bytes).
std::string status_bar_text(std::string_view last_status);

// "OLE Direct Push: ON" or "OFF"; "OLE Direct Push: UNAVAILABLE" where the
// route cannot run (no Windows script host), whatever the setting.
std::string ole_push_label(bool enabled, bool available);

// The five tab buttons.
ButtonLook tab_button_look(bool selected, const ThemePalette& palette);
// "Dark", "OLED", "Light": the current mode on `primary`.
ButtonLook theme_chip_look(bool selected, const ThemePalette& palette);
// The accent pills; `shade` is the pill's own accent in the current mode.
ButtonLook accent_pill_look(bool selected, Color32 shade, const ThemePalette& palette);
// "Comfortable", "Compact": the current density on `accent`.
ButtonLook density_chip_look(bool selected, const ThemePalette& palette);

// Spacing of the whole window by density (points).
struct DensitySpacing {
  float item_spacing_x, item_spacing_y;
  float button_padding_x, button_padding_y;
  float window_margin;
};
DensitySpacing density_spacing(bool compact);

// Inner margins of the frames whose size depends on the density.
struct Margins {
  float left = 0, right = 0, top = 0, bottom = 0;
  bool operator==(const Margins&) const = default;
};
// Tab cards: 16/16/14/14 (12/12/10/10 compact); cards holding a table
// 14/14/12/12 (10/10/8/8).
Margins tab_card_margins(bool compact, bool holds_table);
// Dashboard cards: 14/14/12/12 (12/12/9/9 compact).
Margins status_card_margins(bool compact);

}  // namespace tarvine
