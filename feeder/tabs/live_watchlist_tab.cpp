// Live Watchlist & Feed: for now the watchlist with each row's latest price.
#include <imgui.h>

#include <fmt/format.h>

#include "feeder/app.h"
#include "feeder/panels.h"

namespace tarvine {

void draw_live_watchlist_tab(FeederApp& app) {
  ImGui::TextUnformatted("Live Watchlist & Feed");
  ImGui::Text("%s", stream_status_text(app.stream_status).c_str());
  constexpr ImGuiTableFlags kFlags = ImGuiTableFlags_RowBg | ImGuiTableFlags_Resizable |
                                     ImGuiTableFlags_BordersInnerH | ImGuiTableFlags_ScrollY;
  if (ImGui::BeginTable("##watchlist", 4, kFlags)) {
    ImGui::TableSetupColumn("Symbol");
    ImGui::TableSetupColumn("Token");
    ImGui::TableSetupColumn("Exchange");
    ImGui::TableSetupColumn("LTP");
    ImGui::TableHeadersRow();
    for (auto& row : app.config.watchlist) {
      ImGui::TableNextRow();
      ImGui::TableNextColumn();
      ImGui::TextUnformatted(row.amibroker_symbol.c_str());
      ImGui::TableNextColumn();
      ImGui::TextUnformatted(row.broker_token.c_str());
      ImGui::TableNextColumn();
      ImGui::TextUnformatted(row.exchange.c_str());
      ImGui::TableNextColumn();
      if (auto tick = app.bar_store->latest_tick(row.amibroker_symbol)) {
        ImGui::TextUnformatted(fmt::format("{:.2f}", tick->last_price).c_str());
      } else {
        ImGui::TextUnformatted("-");
      }
    }
    ImGui::EndTable();
  }
}

}  // namespace tarvine
