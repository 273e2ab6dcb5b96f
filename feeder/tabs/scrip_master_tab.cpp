// Scrip Master Explorer: for now the download button and the loaded count.
#include <imgui.h>

#include <fmt/format.h>

#include "feeder/app.h"
#include "feeder/panels.h"

namespace tarvine {

void draw_scrip_master_tab(FeederApp& app) {
  ImGui::TextUnformatted(
      fmt::format("{} Scrip Master Explorer", broker_display(app.config.active_broker)).c_str());
  ImGui::BeginDisabled(app.scrip_loading);
  if (ImGui::Button(app.scrip_loading ? "Downloading..."
                                      : "\xE2\xAC\x87 Download / Refresh Scrip Master")) {
    app.load_scrip_master();
  }
  ImGui::EndDisabled();
  ImGui::TextUnformatted(fmt::format("Loaded: {} instruments ({} active)", app.instruments.size(),
                                     app.active_instrument_count)
                             .c_str());
}

}  // namespace tarvine
