// The Scrip Master Explorer tab over a real application object in headless
// frames: the search runs again only when its key changes, the filters and
// Clear, the download button, and adds from the results table with the
// actions they trigger (recorded by the harness).
#include <algorithm>

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "feeder/tabs/explorer_table.h"
#include "tests/feeder/harness.h"
#include "tests/feeder_explorer/explorer_fixture.h"

namespace tarvine::explorer_test {
namespace {

// Drives the explorer tab frame by frame through the test harness and checks the application's
// state afterwards. A test loads a master through the event channel, sets filters or activates
// buttons by their ImGui IDs, and runs frames so that the tab reacts. Started downloads, backfills
// and feeds are read from the harness's records. Since widgets are found by label and ID path, a
// changed label or ID nesting breaks these tests even if the behaviour is the same. State set
// directly shows up only after another frame.
constexpr const char* kCentral = "##tarvine_central";

class ExplorerTab : public ::testing::Test {
 protected:
  void SetUp() override { start(default_app_config()); }

  // The configuration with an empty watchlist, so every row can be added.
  void start(AppConfig config) {
    config.watchlist.clear();
    // The old harness is destroyed before the new one is built; assigning alone would construct
    // the second while the first still lives.
    h_.reset();
    h_ = std::make_unique<test::Harness>();
    h_->write_config(config);
    h_->start();
    ASSERT_TRUE(h_->app);
    app().selected_tab = MainTab::ScripExplorer;
    // Run after the tab is selected, so its first search, over an empty list, is over before the
    // test body begins.
    h_->frames(2);
  }

  FeederApp& app() { return *h_->app; }

  // Takes the channel a download task reports through, tagged with the active broker, and lets the
  // frames pick the event up.
  void load(std::vector<InstrumentRecord> rows) {
    app().scrip_tx.send(ScripMasterEvent::loaded(std::move(rows), app().config.active_broker));
    h_->frames(2);
  }

  std::vector<std::string> listed() {
    std::vector<std::string> tickers;
    // The results are positions in app().instruments, not records, so they only make sense for the
    // list they were searched in.
    for (std::size_t i : app().explorer_results) {
      tickers.push_back(app().instruments.at(i).amibroker_symbol);
    }
    return tickers;
  }

  // Repeats ImGui's own ID rule for a widget placed directly in the window: the label hashed with
  // the window's ID as seed. Gives 0 if the window has not been drawn yet.
  static ImGuiID central_id(std::string_view label) {
    ImGuiWindow* window = ImGui::FindWindowByName(kCentral);
    return window ? ImHashStr(label.data(), label.size(), window->ID) : 0;
  }
  static ImGuiID table_id() { return central_id(kExplorerTableId); }
  // The "+ Add" label occurs in many rows, so the row number is hashed in between the table's ID
  // and the label, as PushID(int) does.
  static ImGuiID row_button(int row, const char* label) {
    const ImGuiID row_id = ImHashData(&row, sizeof(row), table_id());
    return ImHashStr(label, 0, row_id);
  }
  void press(ImGuiID id) {
    // ImGui takes the activation up in the next frame, hence the frame right after it. An item
    // that is disabled or not drawn in that frame does not react.
    ImGui::ActivateItem(id);
    h_->frame();
  }
  // A missing ticker fails the test without stopping it and yields the row past the last one.
  int row_of(const std::string& ticker) {
    const auto tickers = listed();
    const auto it = std::find(tickers.begin(), tickers.end(), ticker);
    EXPECT_NE(it, tickers.end()) << ticker;
    return static_cast<int>(it - tickers.begin());
  }

  std::unique_ptr<test::Harness> h_;
};

TEST_F(ExplorerTab, EmptyQueryListsUnexpiredRowsInInstrumentOrder) {
  EXPECT_TRUE(app().explorer_results.empty());
  EXPECT_EQ(app().explorer_search_key.generation, 0u);  // searched the empty list
  load(small_master());
  // The expected order is index, equities, futures, options, whereas the fixture begins with a
  // future and has RELIANCE before SBIN.
  ASSERT_NE(ImGui::TableFindByID(table_id()), nullptr);
  // The expired NIFTY04JAN24FUT is never listed.
  EXPECT_EQ(listed(), (std::vector<std::string>{
                          "NIFTY", "SBIN", "RELIANCE", "NIFTY24JANFUT", "BANKNIFTY24JANFUT",
                          "CRUDEOIL24FEBFUT", "NIFTY25JAN2421500CE", "NIFTY25JAN2421500PE"}));
  EXPECT_EQ(app().active_instrument_count, 8u);

  app().explorer_query = "   ";
  h_->frame();
  EXPECT_EQ(listed().size(), 8u);
}

TEST_F(ExplorerTab, SearchRunsAgainOnlyWhenTheKeyChanges) {
  // Index 9999 lies outside the list, so listed() may be called only after a step that searched;
  // the last step does.
  load(small_master());
  // A marker in place of the results shows whether a frame searched.
  const std::vector<std::size_t> marker{9999};
  struct Step {
    const char* what;
    std::function<void(FeederApp&)> change;
    bool searches;
  };
  // The steps build on each other: each starts from the state the previous one left. The last one
  // loads equal rows, yet it searches because the generation moves on.
  const Step steps[] = {
      {"nothing", [](FeederApp&) {}, false},
      {"query", [](FeederApp& a) { a.explorer_query = "nifty"; }, true},
      {"spaces around the query", [](FeederApp& a) { a.explorer_query = "  nifty \t"; }, false},
      {"inner text", [](FeederApp& a) { a.explorer_query = "nifty fut"; }, true},
      {"type filter", [](FeederApp& a) { a.explorer_type_filter = "FUTURES"; }, true},
      {"segment filter", [](FeederApp& a) { a.explorer_segment_filter = "NSE_FO"; }, true},
      {"the same segment again", [](FeederApp& a) { a.explorer_segment_filter = "NSE_FO"; },
       false},
      {"a new instrument list", [](FeederApp& a) { a.apply_scrip_master(small_master()); },
       true},
  };
  for (const Step& step : steps) {
    // Settles any pending search first, so that only the step's own change can replace the marker.
    h_->frame();
    app().explorer_results = marker;
    step.change(app());
    h_->frame();
    EXPECT_EQ(app().explorer_results != marker, step.searches) << step.what;
  }
  EXPECT_EQ(listed(), (std::vector<std::string>{"NIFTY24JANFUT", "BANKNIFTY24JANFUT"}));
  EXPECT_EQ(app().explorer_search_key.query, "nifty fut");
  EXPECT_EQ(app().explorer_search_key.segment, "NSE_FO");
  EXPECT_EQ(app().explorer_search_key.type, "FUTURES");
  EXPECT_EQ(app().explorer_search_key.generation, app().instruments_generation);
}

TEST_F(ExplorerTab, MissingSegmentFallsBackBeforeTheSearchOfThatFrame) {
  load(small_master());
  app().explorer_segment_filter = "MCX_COMM";
  h_->frame();
  EXPECT_EQ(listed(), (std::vector<std::string>{"CRUDEOIL24FEBFUT"}));

  // Another master without MCX_COMM replaces the list.
  auto rows = small_master();
  // Removes the CRUDEOIL row, the only one on MCX_COMM. Of the remaining eight, one is expired,
  // which leaves the seven expected below.
  rows.pop_back();
  app().apply_scrip_master(std::move(rows));
  // One frame has to do both steps. Were the search to run before the fallback, the key would
  // still hold MCX_COMM and the list would be empty.
  h_->frame();
  EXPECT_EQ(app().explorer_segment_filter, "ALL");
  EXPECT_EQ(app().explorer_search_key.segment, "ALL");
  EXPECT_EQ(listed().size(), 7u);
}

TEST_F(ExplorerTab, TypeChipsAndClear) {
  load(small_master());
  struct Chip {
    const char* label;
    const char* value;
    std::vector<std::string> tickers;
  };
  const Chip chips[] = {
      {"Index", "INDEX", {"NIFTY"}},
      {"Equity", "EQUITY", {"SBIN", "RELIANCE"}},
      {"Options", "OPTIONS", {"NIFTY25JAN2421500CE", "NIFTY25JAN2421500PE"}},
      {"Futures", "FUTURES", {"NIFTY24JANFUT", "BANKNIFTY24JANFUT", "CRUDEOIL24FEBFUT"}},
  };
  for (const Chip& chip : chips) {
    press(central_id(chip.label));
    EXPECT_EQ(app().explorer_type_filter, chip.value);
    // The press sets the filter while the chips are drawn; another frame makes sure the search has
    // seen it.
    h_->frame();
    EXPECT_EQ(listed(), chip.tickers) << chip.label;
  }

  // With only a chip set, Clear resets it.
  press(central_id("Clear"));
  EXPECT_EQ(app().explorer_type_filter, "ALL");

  // Blank query and both filters "ALL": Clear is disabled and leaves the text.
  app().explorer_query = "  ";
  // Draws Clear in its disabled state before the press.
  h_->frame();
  press(central_id("Clear"));
  EXPECT_EQ(app().explorer_query, "  ");

  app().explorer_query = "sbin";
  app().explorer_segment_filter = "NSE_EQ";
  app().explorer_type_filter = "EQUITY";
  h_->frame();
  press(central_id("Clear"));
  EXPECT_EQ(app().explorer_query, "");
  EXPECT_EQ(app().explorer_segment_filter, "ALL");
  EXPECT_EQ(app().explorer_type_filter, "ALL");
  h_->frame();
  EXPECT_EQ(listed().size(), 8u);
}

TEST_F(ExplorerTab, DownloadButtonStartsOneDownloadUntilTheTaskReports) {
  const char* download = "\xE2\xAC\x87 Download / Refresh Scrip Master";
  press(central_id(download));
  ASSERT_EQ(h_->starts->downloads.size(), 1u);
  EXPECT_EQ(h_->starts->downloads[0].broker, BrokerType::dhan);
  EXPECT_TRUE(app().scrip_loading);
  // The label is chosen when the button is drawn, so it takes a frame after the click to change.
  h_->frame();
  // The button now reads "Downloading..." and is disabled.
  press(central_id("Downloading..."));
  press(central_id(download));
  EXPECT_EQ(h_->starts->downloads.size(), 1u);

  // A failure has to end the loading state as well, or the button would stay disabled.
  app().scrip_tx.send(ScripMasterEvent::failed(BrokerType::dhan));
  h_->frame();
  EXPECT_FALSE(app().scrip_loading);
  h_->frame();
  press(central_id(download));
  EXPECT_EQ(h_->starts->downloads.size(), 2u);
}

TEST_F(ExplorerTab, AddButtonsAddRowsAfterTheTableIsDrawn) {
  load(small_master());
  // Lines logged during start and load are skipped in the comparison at the end.
  const std::size_t welcome = app().log_lines.size();

  press(row_button(row_of("RELIANCE"), "+ Add"));
  ASSERT_EQ(app().config.watchlist.size(), 1u);
  EXPECT_EQ(app().config.watchlist[0].amibroker_symbol, "RELIANCE");
  EXPECT_EQ(app().config.watchlist[0].broker_token, "2885");
  ASSERT_TRUE(app().add_feedback);
  EXPECT_EQ(app().add_feedback->text, "\xE2\x9C\x93 Added RELIANCE (2885) to Watchlist.");
  // The add is also written to the configuration file, not just kept in memory.
  EXPECT_EQ(h_->read_config().watchlist.size(), 1u);

  // The row now shows "✓ In Watchlist" only: its add button is gone.
  h_->frame();
  press(row_button(row_of("RELIANCE"), "+ Add"));
  EXPECT_EQ(app().config.watchlist.size(), 1u);

  press(row_button(row_of("NIFTY24JANFUT"), "+ NIFTY-I"));
  ASSERT_EQ(app().config.watchlist.size(), 2u);
  EXPECT_EQ(app().config.watchlist[1].amibroker_symbol, "NIFTY-I");
  EXPECT_EQ(app().config.watchlist[1].instrument_type, "FUT");
  h_->frame();
  // The continuous row carries the contract's token, so the dated row now
  // counts as listed as well.
  press(row_button(row_of("NIFTY24JANFUT"), "+ Add"));
  EXPECT_EQ(app().config.watchlist.size(), 2u);

  // A continuous symbol listed (in lower case, another token): the future
  // keeps "+ Add" alone.
  app().config.watchlist.push_back(watch("banknifty-i", "99"));
  h_->frame();
  press(row_button(row_of("BANKNIFTY24JANFUT"), "+ BANKNIFTY-I"));
  EXPECT_EQ(app().config.watchlist.size(), 3u);
  press(row_button(row_of("BANKNIFTY24JANFUT"), "+ Add"));
  ASSERT_EQ(app().config.watchlist.size(), 4u);
  EXPECT_EQ(app().config.watchlist[3].amibroker_symbol, "BANKNIFTY24JANFUT");

  // Three lines for three real adds: the presses on absent buttons must not log anything.
  const std::vector<std::string> lines(app().log_lines.begin() + static_cast<long>(welcome),
                                       app().log_lines.end());
  EXPECT_EQ(lines, (std::vector<std::string>{
                       test::stamped("Added RELIANCE (2885) to Watchlist."),
                       test::stamped("Added continuous front-month NIFTY-I (35001) to Watchlist."),
                       test::stamped("Added BANKNIFTY24JANFUT (35002) to Watchlist.")}));
  // No feed is running, so adding starts no backfill.
  EXPECT_TRUE(h_->starts->backfills.empty());
}

TEST_F(ExplorerTab, AddFeedbackGoesInTheFirstFrameFourSecondsLater) {
  load(small_master());
  // The central panel's vertices: the same state draws the same count.
  auto drawn = [this] {
    h_->frame();
    return ImGui::FindWindowByName(kCentral)->DrawList->VtxBuffer.Size;
  };
  const int before = drawn();
  press(row_button(row_of("SBIN"), "+ Add"));
  const int with_feedback = drawn();
  EXPECT_GT(with_feedback, before);
  EXPECT_EQ(drawn(), with_feedback);
  // The harness clock is moved by hand: 3999 ms is the last moment with the text, and 1 ms more
  // reaches the full four seconds.
  h_->steady += std::chrono::milliseconds(3999);
  EXPECT_EQ(drawn(), with_feedback);
  h_->steady += std::chrono::milliseconds(1);
  const int after = drawn();
  // Compared with the count during the feedback and not with the first one, because the SBIN row
  // now shows its listed mark in place of the button.
  EXPECT_LT(after, with_feedback);
  // Gone for good.
  EXPECT_EQ(after, drawn());
}

TEST_F(ExplorerTab, AddWhileAFeedRunsBackfillsAndRestartsTheFeed) {
  // Replaces the harness from SetUp() with one whose configuration has a token.
  start(test::config_with_token());
  load(small_master());
  app().start_feed();
  ASSERT_EQ(h_->starts->feeds.size(), 1u);
  h_->frame();

  press(row_button(row_of("SBIN"), "+ Add"));
  ASSERT_EQ(h_->starts->backfills.size(), 1u);
  ASSERT_EQ(h_->starts->backfills[0].rows.size(), 1u);
  EXPECT_EQ(h_->starts->backfills[0].rows[0].amibroker_symbol, "SBIN");
  ASSERT_EQ(h_->starts->feeds.size(), 2u);
  const auto& order = h_->starts->order;
  ASSERT_GE(order.size(), 2u);
  // The backfill must be started before the feed is restarted, so the order of the two last starts
  // is checked, not just their number.
  EXPECT_EQ(order[order.size() - 2], "backfill");
  EXPECT_EQ(order.back(), "live_feed");
}

}  // namespace
}  // namespace tarvine::explorer_test
