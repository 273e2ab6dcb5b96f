/*
 * Supplies the colours of each theme mode and the display names of modes and accents.
 * build_theme_palette copies a shared base table and then sets the accent, the one role here that
 * depends on both settings. Values outside the enums fall back to dark and cyan, in the colours
 * and the names alike.
 */
#include "feeder/theme/palette.h"

namespace tarvine {

namespace {

struct Shades {
  std::uint32_t darker;
  std::uint32_t lighter;
};

// Indexed by the numeric value of AccentColor, so the row order must follow the enum; a row out of
// place would give an accent another one's shades. The first row is also the fallback.
constexpr Shades kAccentShades[] = {
    {0x075985, 0x38bdf8},  // cyan
    {0x065f46, 0x34d399},  // emerald
    {0x6d28d9, 0xa78bfa},  // violet
    {0x92400e, 0xfbbf24},  // amber
    {0xbe123c, 0xfb7185},  // rose
    {0x1d4ed8, 0x60a5fa},  // blue
};

// Leaves the accent unset, as the other base tables do; build_theme_palette fills it in. The dark
// flag also matters outside the palette, since button looks choose their blend weights by it.
ThemePalette light_palette() {
  ThemePalette p;
  p.dark = false;
  p.app_bg = rgb(0xeef2f7);
  p.surface = rgb(0xffffff);
  p.surface_alt = rgb(0xf8fafc);
  p.card = rgb(0xffffff);
  p.control = rgb(0xf1f5f9);
  p.input_bg = rgb(0xf8fafc);
  p.stripe = rgb(0xf8fafc);
  p.code_bg = rgb(0xf1f5f9);
  p.border = rgba_unmultiplied(15, 23, 42, 24);
  p.border_strong = rgba_unmultiplied(15, 23, 42, 46);
  p.text = rgb(0x0f172a);
  p.text_strong = rgb(0x020617);
  p.text_muted = rgb(0x475569);
  p.text_faint = rgb(0x5b6a80);
  p.primary = rgb(0x047857);
  p.on_primary = rgb(0xffffff);
  p.success_text = rgb(0x047857);
  p.danger_text = rgb(0xb91c1c);
  p.warning_text = rgb(0x92400e);
  p.danger = rgb(0xb91c1c);
  p.violet = rgb(0x6d28d9);
  p.chip_bg = rgb(0xe2e8f0);
  p.success_bg = rgb(0xd1fae5);
  p.warning_bg = rgb(0xfef3c7);
  p.danger_bg = rgb(0xfee2e2);
  p.halo_blue = rgba_unmultiplied(59, 130, 246, 16);
  p.halo_teal = rgba_unmultiplied(20, 184, 166, 16);
  p.halo_indigo = rgba_unmultiplied(99, 102, 241, 12);
  return p;
}

// Dark and oled share most of their roles.
ThemePalette dark_palette() {
  ThemePalette p;
  p.dark = true;
  p.app_bg = rgb(0x0f172a);
  p.surface = rgb(0x0c1222);
  p.surface_alt = rgb(0x0f172a);
  p.card = rgb(0x111827);
  p.control = rgb(0x1e293b);
  p.input_bg = rgb(0x090d18);
  p.stripe = rgb(0x0d1321);
  p.code_bg = rgb(0x070a12);
  // Translucent white lightens whichever surface the line crosses. Alpha 22 is stored as 83, 83,
  // 83, 22, and to_imgui turns that back into white at alpha 22.
  p.border = rgba_unmultiplied(255, 255, 255, 22);
  p.border_strong = rgba_unmultiplied(255, 255, 255, 38);
  p.text = rgb(0xf8fafc);
  p.text_strong = rgb(0xffffff);
  p.text_muted = rgb(0x94a3b8);
  p.text_faint = rgb(0x7d8ba1);
  p.primary = rgb(0x27c986);
  p.on_primary = rgb(0x04241a);
  p.success_text = rgb(0x34d399);
  p.danger_text = rgb(0xf87171);
  p.warning_text = rgb(0xfbbf24);
  p.danger = rgb(0xef4444);
  p.violet = rgb(0x8b5cf6);
  p.chip_bg = rgb(0x172030);
  p.success_bg = rgb(0x062e22);
  p.warning_bg = rgb(0x38260a);
  p.danger_bg = rgb(0x3c1216);
  p.halo_blue = rgba_unmultiplied(30, 64, 175, 26);
  p.halo_teal = rgba_unmultiplied(15, 118, 110, 22);
  p.halo_indigo = rgba_unmultiplied(55, 48, 163, 18);
  return p;
}

// Starts from the dark table, so a role not assigned below, such as text, primary or danger,
// follows any change made there. A role that is assigned below has to be changed in both places.
ThemePalette oled_palette() {
  ThemePalette p = dark_palette();
  p.app_bg = rgb(0x000000);
  p.surface = rgb(0x0a0d12);
  p.surface_alt = rgb(0x06080c);
  p.card = rgb(0x0a0d12);
  p.control = rgb(0x14181f);
  p.input_bg = rgb(0x05070a);
  p.stripe = rgb(0x07090d);
  p.code_bg = rgb(0x000000);
  p.border_strong = rgba_unmultiplied(255, 255, 255, 40);
  p.text_muted = rgb(0x9ca3af);
  p.chip_bg = rgb(0x14181f);
  p.success_bg = rgb(0x04261c);
  p.warning_bg = rgb(0x2e1e08);
  p.danger_bg = rgb(0x300e12);
  p.halo_blue = rgba_unmultiplied(30, 64, 175, 18);
  p.halo_teal = rgba_unmultiplied(15, 118, 110, 16);
  p.halo_indigo = rgba_unmultiplied(55, 48, 163, 14);
  return p;
}

// The three base tables are built once; the frame only copies one and sets
// the accent.
const ThemePalette& base_palette(ThemeMode mode) {
  // Function-local statics are built on the first call, with initialisation that is thread-safe in
  // C++, and live until the program exits, so the returned reference stays valid. They are const
  // because every caller shares them.
  static const ThemePalette kLight = light_palette();
  static const ThemePalette kDark = dark_palette();
  static const ThemePalette kOled = oled_palette();
  switch (mode) {
    case ThemeMode::light: return kLight;
    case ThemeMode::oled: return kOled;
    // Dark leaves the switch and shares the final return with any value outside the enum.
    case ThemeMode::dark: break;
  }
  return kDark;
}

}  // namespace

Color32 accent_shade(AccentColor accent, ThemeMode mode) {
  const auto index = static_cast<std::size_t>(accent);
  // The bounds check keeps an unknown accent from reading past the table; a negative value turns
  // into a huge index and fails it too.
  const Shades s = index < std::size(kAccentShades) ? kAccentShades[index] : kAccentShades[0];
  // Only light mode takes the darker shade; dark and oled share the lighter one. Emerald is
  // 0x065f46 on light and 0x34d399 on the other two.
  return rgb(mode == ThemeMode::light ? s.darker : s.lighter);
}

ThemePalette build_theme_palette(ThemeMode mode, AccentColor accent) {
  // This must be a copy, as the accent is written into it next and the base table is shared.
  ThemePalette p = base_palette(mode);
  p.accent = accent_shade(accent, mode);
  return p;
}

std::string_view theme_mode_display(ThemeMode mode) {
  switch (mode) {
    case ThemeMode::dark: return "Dark";
    case ThemeMode::oled: return "OLED";
    case ThemeMode::light: return "Light";
  }
  // Names the same mode that base_palette falls back to, so label and colours agree. The views
  // point at string literals and never dangle.
  return "Dark";
}

std::string_view accent_color_display(AccentColor accent) {
  switch (accent) {
    case AccentColor::cyan: return "Cyan";
    case AccentColor::emerald: return "Emerald";
    case AccentColor::violet: return "Violet";
    case AccentColor::amber: return "Amber";
    case AccentColor::rose: return "Rose";
    case AccentColor::blue: return "Blue";
  }
  // Matches the first row of kAccentShades, the fallback of accent_shade; change the two together.
  return "Cyan";
}

}  // namespace tarvine
