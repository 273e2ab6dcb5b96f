// Stand-ins for the look's panel functions and hooks that its own files do
// not define yet (the build defines TARVINE_LOOK_HAS_<NAME> for each one
// they do).
#include <imgui.h>

#include "feeder/app.h"
#include "feeder/panels.h"

namespace tarvine {

#ifndef TARVINE_LOOK_HAS_DRAW_HEADER
void draw_header(FeederApp& app) {
  ImGui::TextUnformatted("Tarvine | AmiBroker ZuriZure");
  ImGui::SameLine();
  if (app.feed_active()) {
    if (ImGui::Button("\xE2\x96\xA0 Stop Live Feed")) app.stop_feed();
  } else if (!app.required_update) {
    // Offered when no update is required; a feed already running keeps its stop button either way.
    if (ImGui::Button("\xE2\x96\xB6 Start Live Feed")) app.start_feed();
  }
}
#endif

#ifndef TARVINE_LOOK_HAS_DRAW_TAB_BAR
void draw_tab_bar(FeederApp& app) {
  bool first = true;
  for (MainTab tab : kAllMainTabs) {
    if (!first) ImGui::SameLine();
    first = false;
    const std::string label = main_tab_label(tab, app.log_lines.size());
    if (ImGui::Button(label.c_str())) app.selected_tab = tab;
  }
}
#endif

#ifndef TARVINE_LOOK_HAS_DRAW_STATUS_BAR
void draw_status_bar(FeederApp& app) { ImGui::Text("Status: %s", app.last_status.c_str()); }
#endif

#ifndef TARVINE_LOOK_HAS_DRAW_HALO
void draw_halo(FeederApp&) {}
#endif

#ifndef TARVINE_LOOK_HAS_DRAW_APPEARANCE_STUDIO
void draw_appearance_studio(FeederApp&) {}
#endif

#ifndef TARVINE_LOOK_HAS_DRAW_LOGS_TAB
void draw_logs_tab(FeederApp& app) {
  for (const auto& line : app.log_lines) ImGui::TextUnformatted(line.c_str());
}
#endif

#ifndef TARVINE_LOOK_HAS_PANEL_COLORS
// The empty braces yield the default colours written in PanelColors.
PanelColors panel_colors(const FeederApp&) { return {}; }
#endif

#ifndef TARVINE_LOOK_HAS_INSTALL_LOOK
void install_look(FeederApp&) {
  // StyleColorsDark writes to the current context's style, so it needs one to exist.
  if (ImGui::GetCurrentContext()) ImGui::StyleColorsDark();
}
#endif

#ifndef TARVINE_LOOK_HAS_APPLY_LOOK
void apply_look(FeederApp&) {}
#endif

#ifndef TARVINE_LOOK_HAS_PAINT_ACCENT_STRIP
void paint_accent_strip(FeederApp&, float, float, float, float) {}
#endif

}  // namespace tarvine
