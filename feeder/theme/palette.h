#pragma once
// The colour roles of the feeder window for one theme mode and accent. Every
// panel names its colours by these roles; the record is rebuilt each frame.

#include <string_view>

#include "core/config/records.h"
#include "feeder/theme/color.h"

namespace tarvine {

struct ThemePalette {
  bool dark = false;
  Color32 app_bg;
  Color32 surface;
  Color32 surface_alt;
  Color32 card;
  Color32 control;
  Color32 input_bg;
  Color32 stripe;
  Color32 code_bg;
  Color32 border;
  Color32 border_strong;
  Color32 text;
  Color32 text_strong;
  Color32 text_muted;
  Color32 text_faint;
  Color32 primary;
  Color32 on_primary;
  Color32 accent;
  Color32 success_text;
  Color32 danger_text;
  Color32 warning_text;
  Color32 danger;
  Color32 violet;
  Color32 chip_bg;
  Color32 success_bg;
  Color32 warning_bg;
  Color32 danger_bg;
  Color32 halo_blue;
  Color32 halo_teal;
  Color32 halo_indigo;
  bool operator==(const ThemePalette&) const = default;
};

ThemePalette build_theme_palette(ThemeMode mode, AccentColor accent);

// The accent in the shade for the mode: the darker one in light mode, the
// lighter one in dark and oled.
Color32 accent_shade(AccentColor accent, ThemeMode mode);

// "Dark", "OLED", "Light".
std::string_view theme_mode_display(ThemeMode mode);
// "Cyan", "Emerald", "Violet", "Amber", "Rose", "Blue".
std::string_view accent_color_display(AccentColor accent);

inline constexpr ThemeMode kAllThemeModes[] = {ThemeMode::dark, ThemeMode::oled, ThemeMode::light};
inline constexpr AccentColor kAllAccentColors[] = {AccentColor::cyan,  AccentColor::emerald,
                                                   AccentColor::violet, AccentColor::amber,
                                                   AccentColor::rose,  AccentColor::blue};

}  // namespace tarvine
