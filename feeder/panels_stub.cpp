// Stand-ins for the look's panel functions until their own files exist.
#include <imgui.h>

#include "feeder/app.h"
#include "feeder/panels.h"

namespace tarvine {

void draw_header(FeederApp& app) {
  ImGui::TextUnformatted("Tarvine | AmiBroker ZuriZure");
  ImGui::SameLine();
  if (app.feed_active()) {
    if (ImGui::Button("\xE2\x96\xA0 Stop Live Feed")) app.stop_feed();
  } else if (!app.required_update) {
    if (ImGui::Button("\xE2\x96\xB6 Start Live Feed")) app.start_feed();
  }
}

void draw_tab_bar(FeederApp& app) {
  bool first = true;
  for (MainTab tab : kAllMainTabs) {
    if (!first) ImGui::SameLine();
    first = false;
    const std::string label = main_tab_label(tab, app.log_lines.size());
    if (ImGui::Button(label.c_str())) app.selected_tab = tab;
  }
}

void draw_status_bar(FeederApp& app) {
  ImGui::Text("Status: %s", app.last_status.c_str());
}

void draw_halo(FeederApp&) {}
void draw_appearance_studio(FeederApp&) {}
void draw_logs_tab(FeederApp& app) {
  for (const auto& line : app.log_lines) ImGui::TextUnformatted(line.c_str());
}

PanelColors panel_colors(const FeederApp&) { return {}; }
void install_look(FeederApp&) { ImGui::StyleColorsDark(); }
void apply_look(FeederApp&) {}
void paint_accent_strip(FeederApp&, float, float, float, float) {}

}  // namespace tarvine
