// AmiBroker & Backfill: for now the folder and the backfill button.
#include <imgui.h>
#include <imgui_stdlib.h>

#include "feeder/app.h"
#include "feeder/panels.h"

namespace tarvine {

void draw_amibroker_tab(FeederApp& app) {
  ImGui::TextUnformatted("AmiBroker Native Plugin & OLE Bridge Configuration");
  ImGui::InputText("AmiBroker Folder:", &app.config.amibroker_path);
  ImGui::Spacing();
  ImGui::TextUnformatted("Historical & Intraday OHLCV Backfill Engine");
  const bool busy = app.backfill_running->load();
  ImGui::BeginDisabled(busy);
  if (ImGui::Button(busy ? "Backfilling..."
                         : "\xE2\x9A\xA1 Run Backfill Now for All Enabled Watchlist Symbols")) {
    app.start_backfill();
  }
  ImGui::EndDisabled();
}

}  // namespace tarvine
