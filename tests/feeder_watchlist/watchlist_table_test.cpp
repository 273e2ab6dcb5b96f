// The watchlist table in headless frames: its columns and rows, the On box,
// the Remove click applied after the table, and column drags.
#include <fstream>
#include <sstream>

#include "feeder/tabs/live_watchlist_logic.h"
#include "feeder/tabs/live_watchlist_widgets.h"
#include "feeder/widgets/text.h"
#include "tests/feeder_watchlist/watchlist_fixture.h"

namespace tarvine::watchlist_test {
namespace {

// Runs the whole app in a test harness and checks the results in ImGui's own table state, the
// config in memory, the saved config and the log lines. A test typically starts the app with a
// watchlist, then presses or drags a widget and compares what changed, since a click has an effect
// only through the frames drawn for it. Several tests share the five sample rows, of which only
// the last is disabled and has no broker token.
std::vector<WatchlistSymbol> five_rows() {
  return {watch_row("2885", "RELIANCE"), watch_row("11536", "TCS"), watch_row("1594", "INFY"),
          watch_row("1333", "HDFCBANK"), watch_row("", "NIFTY-I", false, "NSE_FO")};
}

std::vector<std::string> tickers(const std::vector<WatchlistSymbol>& rows) {
  std::vector<std::string> out;
  for (const auto& row : rows) out.push_back(row.amibroker_symbol);
  return out;
}

TEST_F(WatchlistTab, ColumnsInOrderWithTheirWidths) {
  start_with(five_rows());
  ImGuiTable* t = table();
  ASSERT_NE(t, nullptr);
  // Asserted, not just expected: the loop indexes kWatchlistColumns by ImGui's count and would run
  // past its end if ImGui had more columns.
  ASSERT_EQ(t->ColumnsCount, static_cast<int>(kWatchlistColumnCount));
  for (int i = 0; i < t->ColumnsCount; ++i) {
    const WatchlistColumn& spec = kWatchlistColumns[static_cast<std::size_t>(i)];
    EXPECT_EQ(std::string_view(ImGui::TableGetColumnName(t, i)), spec.header);
    const ImGuiTableColumn& column = t->Columns[i];
    switch (spec.sizing) {
      case ColumnSizing::Exact:
        EXPECT_FLOAT_EQ(column.WidthGiven, spec.width) << spec.header;
        EXPECT_TRUE(column.Flags & ImGuiTableColumnFlags_NoResize) << spec.header;
        break;
      case ColumnSizing::Initial:
        EXPECT_FLOAT_EQ(column.WidthGiven, spec.width) << spec.header;
        EXPECT_FALSE(column.Flags & ImGuiTableColumnFlags_NoResize) << spec.header;
        break;
      case ColumnSizing::Remainder:
        EXPECT_TRUE(column.Flags & ImGuiTableColumnFlags_WidthStretch);
        EXPECT_GE(column.WidthGiven, spec.min_width);
        break;
    }
  }
  // The 6-point gap: the next column's content starts 6 points after this one's ends.
  EXPECT_FLOAT_EQ(t->Columns[4].WorkMinX - (t->Columns[3].WorkMinX + t->Columns[3].WidthGiven),
                  6.0f);
  // The remainder column reaches the table's right edge.
  EXPECT_FLOAT_EQ(t->Columns[12].WorkMaxX, t->WorkRect.Max.x);
}

TEST_F(WatchlistTab, RowHeightsByDensityAndTheHeaderRow) {
  for (const bool compact : {false, true}) {
    // The config must be on disk before the app starts, so each density gets a harness of its own
    // in place of the fixture's.
    test::Harness fresh;
    AppConfig config = default_app_config();
    config.watchlist = five_rows();
    config.compact_density = compact;
    fresh.write_config(config);
    fresh.start();
    fresh.frames(3);
    ImGuiWindow* window = ImGui::FindWindowByName(kCentral);
    ASSERT_NE(window, nullptr);
    // ImGui seeds a table's ID with its window's, so this lookup works only while no extra ID is
    // pushed around the table.
    ImGuiTable* t = ImGui::TableFindByID(ImHashStr(kWatchlistTableId, 0, window->ID));
    ASSERT_NE(t, nullptr);
    // After the frame these still hold the last row submitted, so this measures a data row, not
    // the header.
    EXPECT_FLOAT_EQ(t->RowPosY2 - t->RowPosY1, compact ? 27.0f : 32.0f) << compact;
    EXPECT_FLOAT_EQ(t->LastFirstRowHeight, 30.0f) << compact;
    // Header and five rows: the table shrinks to them, no scrolling.
    EXPECT_FLOAT_EQ(t->OuterRect.GetHeight(), 30.0f + 5.0f * (compact ? 27.0f : 32.0f));
    // Rows count from 0 with the header as row 0, so five data rows end at 5.
    EXPECT_EQ(t->CurrentRow, 5);
    EXPECT_FLOAT_EQ(t->InnerWindow->ScrollMax.y, 0.0f);
  }
}

TEST_F(WatchlistTab, EmptyWatchlistShowsTheHeaderAlone) {
  start_with({});
  ImGuiTable* t = table();
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->CurrentRow, 0);
  EXPECT_FLOAT_EQ(t->OuterRect.GetHeight(), 30.0f);
}

TEST_F(WatchlistTab, ManyRowsScrollInsideTheRoomLeft) {
  std::vector<WatchlistSymbol> rows;
  for (int i = 0; i < 60; ++i) rows.push_back(watch_row(std::to_string(i), "SYM" + std::to_string(i)));
  start_with(rows);
  ImGuiTable* t = table();
  ASSERT_NE(t, nullptr);
  EXPECT_GE(t->OuterRect.GetHeight(), 180.0f);
  // All 60 rows would need 30 + 60 * 32 = 1950 points; staying below that shows the height was
  // capped.
  EXPECT_LT(t->OuterRect.GetHeight(), 30.0f + 60.0f * 32.0f);
  EXPECT_GT(t->InnerWindow->ScrollMax.y, 0.0f);
  // The last row can be reached and removed.
  ImGui::SetScrollY(t->InnerWindow, t->InnerWindow->ScrollMax.y);
  // SetScrollY only stores a target that ImGui applies when the window next begins, so frames must
  // run before the button is pressed.
  h.frames(2);
  press(table_row_id(59, "Remove"));
  ASSERT_EQ(h.app->config.watchlist.size(), 59u);
  EXPECT_EQ(h.app->config.watchlist.back().amibroker_symbol, "SYM58");
  EXPECT_EQ(h.app->last_status, "Removed SYM59 (59) from Watchlist.");
}

TEST_F(WatchlistTab, RemoveIsAppliedAfterTheTableSavedAndLogged) {
  start_with(five_rows());
  // With the old file gone, the watchlist read back below can only come from the save that the
  // removal triggered.
  std::filesystem::remove(h.config_file());
  press(table_row_id(2, "Remove"));

  EXPECT_EQ(tickers(h.app->config.watchlist),
            (std::vector<std::string>{"RELIANCE", "TCS", "HDFCBANK", "NIFTY-I"}));
  EXPECT_EQ(tickers(h.read_config().watchlist), tickers(h.app->config.watchlist));
  EXPECT_EQ(h.new_lines(), (std::vector<std::string>{test::stamped("Removed INFY (1594) from Watchlist.")}));
  EXPECT_EQ(h.app->last_status, "Removed INFY (1594) from Watchlist.");

  // The request lived for one frame: later frames remove nothing more.
  h.frames(3);
  EXPECT_EQ(h.app->config.watchlist.size(), 4u);
  // The earlier call to new_lines() is expected not to have used up its line, so a second removal
  // or message would make this 2.
  EXPECT_EQ(h.new_lines().size(), 1u);
  EXPECT_TRUE(h.starts->backfills.empty());
  EXPECT_TRUE(h.starts->feeds.empty());
}

TEST_F(WatchlistTab, FailedSaveAfterRemoveKeepsTheRemovalSilently) {
  start_with(five_rows());
  // A folder where config.json belongs: the save cannot replace it.
  std::filesystem::remove(h.config_file());
  // A folder cannot be created over a regular file, hence the removal first; the inner folder
  // keeps config.json from being empty, so a rename cannot replace it.
  std::filesystem::create_directories(h.config_file() / "blocker");
  press(table_row_id(0, "Remove"));
  EXPECT_EQ(h.app->config.watchlist.size(), 4u);
  EXPECT_EQ(h.app->config.watchlist.front().amibroker_symbol, "TCS");
  // One line only: the failed save adds none, and the row is not put back.
  EXPECT_EQ(h.new_lines(),
            (std::vector<std::string>{test::stamped("Removed RELIANCE (2885) from Watchlist.")}));
}

TEST_F(WatchlistTab, OnBoxChangesOnlyTheMemoryUntilASave) {
  start_with(five_rows());
  press(table_row_id(1, "##on"));
  EXPECT_FALSE(h.app->config.watchlist[1].enabled);
  EXPECT_TRUE(h.read_config().watchlist[1].enabled);
  EXPECT_TRUE(h.new_lines().empty());
  EXPECT_EQ(watchlist_tile_value(h.app->config.watchlist), "3 / 5 Active");

  press(table_row_id(4, "##on"));
  EXPECT_TRUE(h.app->config.watchlist[4].enabled);
  press(central_id("Save Watchlist"));
  const AppConfig saved = h.read_config();
  EXPECT_FALSE(saved.watchlist[1].enabled);
  EXPECT_TRUE(saved.watchlist[4].enabled);
}

TEST_F(WatchlistTab, ClippedLabelsEndInAnEllipsis) {
  start_with({});
  ImGui::NewFrame();  // the fonts of a frame
  const TextStyle style{11.0f, FontFamily::Proportional};
  const std::string ellipsis = "\xE2\x80\xA6";
  EXPECT_EQ(fit_text("NSE_EQ", style, 1000.0f), "NSE_EQ");
  const std::string cut = fit_text("NSE_FO_WEEKLY_SEGMENT", style, 50.0f);
  // The ellipsis is 3 bytes in UTF-8; a longer result proves some text was kept and stops the
  // subtraction below from wrapping.
  ASSERT_GT(cut.size(), ellipsis.size());
  EXPECT_EQ(cut.substr(cut.size() - ellipsis.size()), ellipsis);
  EXPECT_EQ(cut.substr(0, 3), "NSE");
  EXPECT_LE(text_size(cut, style).x, 50.0f);
  // A cut never splits a character.
  const std::string dashes = fit_text("\xE2\x80\x94\xE2\x80\x94\xE2\x80\x94\xE2\x80\x94\xE2\x80\x94\xE2\x80\x94", style, 30.0f);
  // The dash and the ellipsis take 3 bytes each, so a split character would leave a remainder.
  EXPECT_EQ(dashes.size() % 3, 0u);
  EXPECT_EQ(fit_text("1234567890", style, 0.0f), ellipsis);
  ImGui::EndFrame();
}

TEST_F(WatchlistTab, DraggedColumnsKeepTheirLeastWidths) {
  start_with(five_rows());
  ImGuiTable* t = table();
  ASSERT_NE(t, nullptr);
  const float y = t->OuterRect.Min.y + 12.0f;
  struct Case {
    int column;
    float dx;
    float expected;
  };
  // The cases share one table and run in order: the ticker column is first pushed to its floor of
  // 95, then widened from there, 95 + 30 = 125.
  const Case cases[] = {
      {3, -40.0f, 84.0f},   // Exchange: exact, cannot be dragged
      {4, 40.0f, 78.0f},    // LTP: exact
      {1, -80.0f, 95.0f},   // AmiBroker Ticker: not below 95
      {1, 30.0f, 125.0f},   // ... and wider again
      {2, -80.0f, 90.0f},   // Broker Token: not below 90
      {11, -50.0f, 70.0f},  // Last Tick: not below 70
  };
  for (const Case& c : cases) {
    const float before = t->Columns[c.column].WidthGiven;
    drag(ImVec2(t->Columns[c.column].MaxX, y), c.dx);
    // ImGui keeps its tables in a pool that may move them, so the pointer is fetched again after
    // the drag.
    t = table();
    ASSERT_NE(t, nullptr);
    EXPECT_FLOAT_EQ(t->Columns[c.column].WidthGiven, c.expected)
        << kWatchlistColumns[static_cast<std::size_t>(c.column)].header << " from " << before;
  }
  EXPECT_GE(t->Columns[12].WidthGiven, 74.0f);
}

}  // namespace
}  // namespace tarvine::watchlist_test
