// The Appearance Studio's content: theme mode, accent and density. A pick
// changes the configuration at once; the frame update then restyles and
// saves.
#include <string>

#include <fmt/format.h>
#include <imgui.h>

#include "feeder/app.h"
#include "feeder/panels.h"
#include "feeder/theme/look.h"
#include "feeder/theme/panel_rules.h"
#include "feeder/widgets/buttons.h"
#include "feeder/widgets/text.h"

namespace tarvine {

namespace {

constexpr TextStyle kSectionStyle{10.5f, FontFamily::Proportional};
constexpr TextStyle kPillStyle{12.0f, FontFamily::Proportional};

void section_title(UiScale px, const ThemePalette& p, const char* title) {
  text_label(title, kSectionStyle, p.text_faint);
  add_space(px, 4.0f);
}

void theme_mode_row(UiScale px, const ThemePalette& p, AppConfig& config, bool& changed) {
  bool first = true;
  for (ThemeMode mode : {ThemeMode::dark, ThemeMode::oled, ThemeMode::light}) {
    if (!first) ImGui::SameLine(0.0f, px(8.0f));
    first = false;
    const bool current = config.theme_mode == mode;
    if (styled_button(px, theme_mode_display(mode), theme_chip_look(current, p)) && !current) {
      config.theme_mode = mode;
      changed = true;
    }
  }
}

void accent_swatch_row(UiScale px, const ThemePalette& p, AppConfig& config, bool& changed) {
  const float gap = px(6.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(gap, gap));
  const float right_edge = ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x;
  bool first = true;
  for (AccentColor accent : kAllAccentColors) {
    const std::string label = fmt::format("\xE2\x97\x8F {}", accent_color_display(accent));
    if (!first) {
      // Wrap onto the next line when the pill would pass the right edge.
      ImGui::SameLine(0.0f, gap);
      if (ImGui::GetCursorScreenPos().x + button_width(label, kPillStyle) > right_edge) {
        ImGui::NewLine();
      }
    }
    first = false;
    // The shade follows a theme change made earlier in this frame.
    const Color32 shade = accent_shade(accent, config.theme_mode);
    const bool current = config.accent_color == accent;
    if (styled_button(px, label, accent_pill_look(current, shade, p), kPillStyle) && !current) {
      config.accent_color = accent;
      changed = true;
    }
  }
  ImGui::PopStyleVar();
}

void density_row(UiScale px, const ThemePalette& p, AppConfig& config, bool& changed) {
  const bool compact = config.compact_density;
  if (styled_button(px, "Comfortable", density_chip_look(!compact, p)) && compact) {
    config.compact_density = false;
    changed = true;
  }
  ImGui::SameLine(0.0f, px(8.0f));
  if (styled_button(px, "Compact", density_chip_look(config.compact_density, p)) &&
      !config.compact_density) {
    config.compact_density = true;
    changed = true;
  }
}

}  // namespace

void draw_appearance_studio(FeederApp& app) {
  const ThemePalette p = palette_of(app);
  const UiScale px = app.ui_scale;
  bool changed = false;
  section_title(px, p, "THEME MODE");
  theme_mode_row(px, p, app.config, changed);
  add_space(px, 12.0f);
  section_title(px, p, "ACCENT COLOR");
  accent_swatch_row(px, p, app.config, changed);
  add_space(px, 12.0f);
  section_title(px, p, "LAYOUT DENSITY");
  density_row(px, p, app.config, changed);
  // The frame update compares the settings before and after this call to
  // restyle and save; `changed` only mirrors that here.
  (void)changed;
}

}  // namespace tarvine
