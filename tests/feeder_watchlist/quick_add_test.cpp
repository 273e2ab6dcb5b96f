// The market-watch card in headless frames: the Quick Add search and its
// cache key, the suggestions' add buttons and badges, and the header buttons
// with the tasks they start (recorded by the harness).
#include "core/base/text.h"
#include "core/symbols/instrument_search.h"
#include "tests/feeder_watchlist/watchlist_fixture.h"

namespace tarvine::watchlist_test {
namespace {

constexpr const char* kBackfillLabel = "\xE2\x9A\xA1 1-Click Backfill All to AmiBroker";

InstrumentRecord instrument(std::string token, std::string symbol, std::string name,
                            std::string exchange, std::string type) {
  InstrumentRecord record;
  record.broker_type = BrokerType::dhan;
  record.broker_token = std::move(token);
  record.broker_symbol = symbol;
  record.amibroker_symbol = std::move(symbol);
  record.name = std::move(name);
  record.exchange = std::move(exchange);
  record.instrument_type = std::move(type);
  record.lot_size = 1;
  return record;
}

std::vector<InstrumentRecord> master() {
  return {instrument("2885", "RELIANCE", "Reliance Industries", "NSE_EQ", "EQUITY"),
          instrument("11536", "TCS", "Tata Consultancy", "NSE_EQ", "EQUITY"),
          instrument("13", "NIFTY", "Nifty 50", "IDX_I", "INDEX"),
          instrument("500325", "RELIANCE-BSE", "Reliance Industries", "BSE_EQ", "EQUITY")};
}

class QuickAdd : public WatchlistTab {
 protected:
  void start_with_master(std::vector<WatchlistSymbol> rows = {},
                         AppConfig config = default_app_config()) {
    start_with(rows, false, std::move(config));
    h.app->apply_scrip_master(master());
    h.frames(1);
  }
  // The position in the master of the first suggestion with this ticker.
  std::optional<int> suggested(std::string_view ticker) const {
    for (const std::size_t p : h.app->quick_add_results) {
      if (p < h.app->instruments.size() && h.app->instruments[p].amibroker_symbol == ticker) {
        return static_cast<int>(p);
      }
    }
    return std::nullopt;
  }
};

TEST_F(QuickAdd, SearchRunsOncePerTrimmedQueryAndMaster) {
  start_with_master();
  h.app->quick_add_query = "  reliance ";
  h.frame();
  EXPECT_EQ(h.app->quick_add_cache_query, "reliance");
  EXPECT_EQ(h.app->quick_add_cache_generation, h.app->instruments_generation);
  const auto expected = search_instruments(h.app->search_index, "reliance", "ALL", "ALL",
                                           h.today, 10);
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(h.app->quick_add_results, expected);

  // Only the blanks change: the stored results stay (a marker shows no new search).
  h.app->quick_add_results = {1};
  h.app->quick_add_query = "reliance\t ";
  h.frames(2);
  EXPECT_EQ(h.app->quick_add_results, (std::vector<std::size_t>{1}));

  // A new master searches the same text again.
  h.app->apply_scrip_master(master());
  h.frame();
  EXPECT_EQ(h.app->quick_add_cache_generation, h.app->instruments_generation);
  EXPECT_EQ(h.app->quick_add_results, expected);

  // A new query searches at once, in the frame of the edit.
  h.app->quick_add_query = "TCS";
  h.frame();
  EXPECT_EQ(h.app->quick_add_cache_query, "TCS");
  EXPECT_TRUE(suggested("TCS"));
}

TEST_F(QuickAdd, NoSearchWithoutAQueryOrAMaster) {
  start_with({});
  // Typed, but no master: nothing is searched.
  h.app->quick_add_query = "NIFTY";
  h.frames(2);
  EXPECT_EQ(h.app->quick_add_cache_query, "");
  EXPECT_EQ(h.app->quick_add_cache_generation, kNoSearchYet);

  // Blanks only: no search, and no Clear button.
  h.app->apply_scrip_master(master());
  h.app->quick_add_query = "   ";
  h.frames(2);
  EXPECT_EQ(h.app->quick_add_cache_generation, kNoSearchYet);
  press(central_id("Clear"));
  EXPECT_EQ(h.app->quick_add_query, "   ");

  // With text, Clear empties the box.
  h.app->quick_add_query = " nifty";
  h.frames(1);
  press(central_id("Clear"));
  EXPECT_EQ(h.app->quick_add_query, "");
  EXPECT_TRUE(h.new_lines().empty());
}

TEST_F(QuickAdd, PositionsPastTheMasterAreSkipped) {
  start_with_master();
  h.app->quick_add_query = "TCS";
  h.frame();
  ASSERT_TRUE(suggested("TCS"));
  // Stored results that outlived their master: drawn without the stale rows.
  h.app->quick_add_results = {99, 1, 4};
  h.frames(2);
  press(central_row_id(99, "+ Add"));
  press(central_row_id(1, "+ Add"));
  ASSERT_EQ(h.app->config.watchlist.size(), 1u);
  EXPECT_EQ(h.app->config.watchlist[0].amibroker_symbol, "TCS");
}

TEST_F(QuickAdd, AddButtonAddsTheInstrumentOnceAndShowsTheBadge) {
  start_with_master({watch_row("11536", "TCS")});
  h.app->quick_add_query = "RELIANCE";
  h.frame();
  const auto reliance = suggested("RELIANCE");
  ASSERT_TRUE(reliance);
  std::filesystem::remove(h.config_file());

  press(central_row_id(*reliance, "+ Add"));
  ASSERT_EQ(h.app->config.watchlist.size(), 2u);
  const WatchlistSymbol& added = h.app->config.watchlist[1];
  EXPECT_EQ(added.amibroker_symbol, "RELIANCE");  // the instrument itself, not "-I"
  EXPECT_EQ(added.broker_token, "2885");
  EXPECT_TRUE(added.enabled);
  EXPECT_EQ(h.read_config().watchlist.size(), 2u);
  EXPECT_EQ(h.new_lines(),
            (std::vector<std::string>{test::stamped("Added RELIANCE (2885) to Watchlist.")}));
  EXPECT_TRUE(h.starts->backfills.empty());  // no feed runs

  // From the next frame on the row shows the badge; its button is gone.
  h.frames(1);
  press(central_row_id(*reliance, "+ Add"));
  press(central_row_id(*reliance, "\xE2\x9C\x93 Added"));
  EXPECT_EQ(h.app->config.watchlist.size(), 2u);
  EXPECT_EQ(h.new_lines().size(), 1u);
}

TEST_F(QuickAdd, AddWhileAFeedRunsBackfillsTheRowAndRestartsTheFeed) {
  AppConfig config = test::config_with_token();
  start_with_master({}, config);
  h.app->start_feed();
  ASSERT_EQ(h.starts->feeds.size(), 1u);
  h.app->quick_add_query = "NIFTY";
  h.frame();
  const auto nifty = suggested("NIFTY");
  ASSERT_TRUE(nifty);
  const std::size_t lines = h.new_lines().size();

  press(central_row_id(*nifty, "+ Add"));
  ASSERT_EQ(h.starts->backfills.size(), 1u);
  ASSERT_EQ(h.starts->backfills[0].rows.size(), 1u);
  EXPECT_EQ(h.starts->backfills[0].rows[0].amibroker_symbol, "NIFTY");
  EXPECT_EQ(h.starts->backfills[0].running, nullptr);
  ASSERT_EQ(h.starts->feeds.size(), 2u);
  EXPECT_EQ(h.starts->feeds[1].watchlist.size(), 1u);
  const auto log = h.new_lines();
  ASSERT_EQ(log.size(), lines + 3);
  EXPECT_EQ(log[lines], test::stamped("Added NIFTY (13) to Watchlist."));
  EXPECT_EQ(log[lines + 1],
            test::stamped("Live feed active \xE2\x80\x94 auto-backfilling NIFTY and resubscribing stream..."));
  EXPECT_EQ(log[lines + 2], test::stamped("Stopping live market data stream..."));
}

TEST_F(QuickAdd, DuplicateTestsIgnoreAsciiCase) {
  // Token in another case, and a token-less row whose ticker matches in another case.
  start_with_master({watch_row("2885", "reliance-old"), watch_row("", "tcs")});
  for (const char* query : {"RELIANCE", "TCS"}) {
    h.app->quick_add_query = query;
    h.frame();
    const auto position = suggested(query);
    ASSERT_TRUE(position) << query;
    press(central_row_id(*position, "+ Add"));
  }
  EXPECT_EQ(h.app->config.watchlist.size(), 2u);
  EXPECT_TRUE(h.new_lines().empty());
}

TEST_F(QuickAdd, BackfillButtonStartsOneBackfillOfTheEnabledRows) {
  start_with({watch_row("2885", "RELIANCE"), watch_row("11536", "TCS", false),
              watch_row("1594", "INFY")});
  press(central_id(kBackfillLabel));
  ASSERT_EQ(h.starts->backfills.size(), 1u);
  const BackfillStart& start = h.starts->backfills[0];
  ASSERT_EQ(start.rows.size(), 2u);
  EXPECT_EQ(start.rows[0].amibroker_symbol, "RELIANCE");
  EXPECT_EQ(start.rows[1].amibroker_symbol, "INFY");
  EXPECT_EQ(start.running, h.app->backfill_running);
  EXPECT_TRUE(h.app->backfill_running->load());

  // While it runs the button reads "Backfilling..." and is disabled.
  h.frames(1);
  press(central_id("Backfilling..."));
  press(central_id(kBackfillLabel));
  EXPECT_EQ(h.starts->backfills.size(), 1u);
  EXPECT_TRUE(h.new_lines().empty());

  // Once the task clears the flag the button starts again.
  h.app->backfill_running->store(false);
  h.frames(1);
  press(central_id(kBackfillLabel));
  EXPECT_EQ(h.starts->backfills.size(), 2u);
}

TEST_F(QuickAdd, SaveWatchlistReportsBothOutcomes) {
  start_with({watch_row("2885", "RELIANCE")});
  std::filesystem::remove(h.config_file());
  press(central_id("Save Watchlist"));
  EXPECT_TRUE(std::filesystem::exists(h.config_file()));
  EXPECT_EQ(h.app->last_status, "Watchlist saved to config.json.");

  std::filesystem::remove(h.config_file());
  std::filesystem::create_directories(h.config_file() / "blocker");
  press(central_id("Save Watchlist"));
  EXPECT_TRUE(starts_with_ascii_ci(h.app->last_status, "Failed to save config: "))
      << h.app->last_status;
  EXPECT_GT(h.app->last_status.size(), std::string("Failed to save config: ").size());
  EXPECT_EQ(h.app->config.watchlist.size(), 1u);
}

TEST_F(QuickAdd, AddSymbolsOpensTheExplorer) {
  start_with({});
  press(central_id("+ Add Symbols"));
  EXPECT_EQ(h.app->selected_tab, MainTab::ScripExplorer);
  EXPECT_TRUE(h.new_lines().empty());
}

}  // namespace
}  // namespace tarvine::watchlist_test
