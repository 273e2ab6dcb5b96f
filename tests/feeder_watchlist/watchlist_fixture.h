#pragma once
// The feeder in headless frames with the Live Watchlist tab shown: find the
// tab's widgets by their ImGui identifiers, press them as the keyboard
// would, and drag with the mouse.

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "feeder/tabs/watchlist_table.h"
#include "tests/feeder/harness.h"

namespace tarvine::watchlist_test {

inline constexpr const char* kCentral = "##tarvine_central";

inline WatchlistSymbol watch_row(std::string token, std::string ticker, bool enabled = true,
                                 std::string exchange = "NSE_EQ") {
  WatchlistSymbol row;
  row.broker_token = std::move(token);
  row.broker_symbol = row.broker_token.empty() ? ticker : ticker + "-EQ";
  row.amibroker_symbol = std::move(ticker);
  row.exchange = std::move(exchange);
  row.instrument_type = "EQUITY";
  row.lot_size = 1;
  row.enabled = enabled;
  return row;
}

class WatchlistTab : public ::testing::Test {
 protected:
  test::Harness h;

  void start_with(const std::vector<WatchlistSymbol>& rows, bool compact = false,
                  AppConfig config = default_app_config()) {
    config.watchlist = rows;
    config.compact_density = compact;
    h.write_config(config);
    h.start();
    ASSERT_EQ(h.app->selected_tab, MainTab::LiveWatchlist);
    h.frames(2);
  }

  static ImGuiWindow* central() { return ImGui::FindWindowByName(kCentral); }

  static ImGuiID central_id(std::string_view label) {
    ImGuiWindow* window = central();
    EXPECT_NE(window, nullptr);
    return window ? ImHashStr(label.data(), label.size(), window->ID) : 0;
  }

  // An item drawn between PushID(position) and PopID() in the central window.
  static ImGuiID central_row_id(int position, std::string_view label) {
    ImGuiWindow* window = central();
    EXPECT_NE(window, nullptr);
    if (!window) return 0;
    const ImGuiID seed = ImHashData(&position, sizeof(position), window->ID);
    return ImHashStr(label.data(), label.size(), seed);
  }

  static ImGuiTable* table() {
    return ImGui::TableFindByID(central_id(kWatchlistTableId));
  }

  // An item of one table row (each row pushes its position).
  static ImGuiID table_row_id(int position, std::string_view label) {
    ImGuiTable* t = table();
    EXPECT_NE(t, nullptr);
    if (!t) return 0;
    const ImGuiID seed = ImHashData(&position, sizeof(position), t->ID);
    return ImHashStr(label.data(), label.size(), seed);
  }

  // Activates the item as a keyboard press would; it acts in the next frame.
  void press(ImGuiID id) {
    ImGui::ActivateItem(id);
    h.frame();
  }

  // Drags from `from` by `dx` points with the primary button.
  void drag(ImVec2 from, float dx) {
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = from;
    io.MouseDown[0] = false;
    h.frames(2);
    io.MouseDown[0] = true;
    h.frame();
    for (int step = 1; step <= 4; ++step) {
      io.MousePos = ImVec2(from.x + dx * static_cast<float>(step) / 4.0f, from.y);
      h.frame();
    }
    io.MouseDown[0] = false;
    h.frames(2);
    io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
    h.frames(1);
  }
};

}  // namespace tarvine::watchlist_test
