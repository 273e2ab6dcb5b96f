// The window's operations: feed start and its refusals, backfills, the
// master download, instrument lists and adding to the watchlist.
#include <gtest/gtest.h>

#include "tests/feeder/harness.h"

namespace tarvine::test {
namespace {

// Calls the app's operations directly and checks what each one launched, logged, showed and saved.
// A test writes a config where it needs one, starts the app, calls an operation and reads the
// launches that the harness recorded in h.starts. The background work itself never runs, so a test
// has to play its part, such as lowering backfill_running when a run ends. The config must be
// written before start() so that the app comes up with it. new_lines() leaves out what start-up
// logged, so an empty result means that the operation said nothing.
WatchlistSymbol row(std::string ticker, std::string token, bool enabled = true) {
  WatchlistSymbol w;
  w.amibroker_symbol = std::move(ticker);
  w.broker_token = std::move(token);
  w.exchange = "NSE";
  w.enabled = enabled;
  return w;
}

InstrumentRecord record(std::string token, std::string broker_symbol, std::string ticker,
                        std::string exchange, std::string type) {
  InstrumentRecord r;
  r.broker_type = BrokerType::dhan;
  r.broker_token = std::move(token);
  r.broker_symbol = std::move(broker_symbol);
  r.amibroker_symbol = std::move(ticker);
  // Copied from the member, because the ticker parameter has been moved from by now.
  r.name = r.amibroker_symbol;
  r.exchange = std::move(exchange);
  r.instrument_type = std::move(type);
  // AddsARowSavesAndConfirms expects this 50 on the watchlist row made from the record.
  r.lot_size = 50;
  return r;
}

// Every case gets a fresh app with one enabled and one disabled row. start_feed() must either
// launch exactly one feed, or log one line, open Broker Setup and launch nothing. A token or key
// made of spaces or a lone tab counts as missing.
TEST(FeedActions, StartFeedRefusalsAndStarts) {
  const std::string dhan_empty =
      "Cannot start feed: DhanHQ Access Token is empty. Go to 'Broker Setup' first.";
  const std::string zerodha_key =
      "Cannot start feed: Zerodha Kite API Key is empty (required for WSS "
      "`api_key=...&access_token=...` handshake). Go to 'Broker Setup' first.";
  struct Case {
    BrokerType broker;
    std::string token;
    std::string api_key;
    // The log line before stamping; nullopt means that the feed must start.
    std::optional<std::string> refusal;
  };
  const Case cases[] = {
      {BrokerType::dhan, "", "k", dhan_empty},
      {BrokerType::dhan, "   ", "k", dhan_empty},
      {BrokerType::kotak, "\t", "",
       "Cannot start feed: Kotak Neo Access Token is empty. Go to 'Broker Setup' first."},
      {BrokerType::zerodha, "tok", " ", zerodha_key},
      {BrokerType::zerodha, "tok", "key", std::nullopt},
      {BrokerType::fyers, "tok", "", std::nullopt},  // only Zerodha needs the key
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << static_cast<int>(c.broker) << " '" << c.token << "'");
    Harness h;
    AppConfig config = default_app_config();
    config.active_broker = c.broker;
    config.credentials[c.broker].access_token = c.token;
    config.credentials[c.broker].api_key = c.api_key;
    config.watchlist = {row("A", "1"), row("B", "2", false)};
    h.write_config(config);
    h.start();
    h.app->start_feed();
    if (c.refusal) {
      // A single line also shows that no stop was logged, since no feed was running before the
      // refusal.
      EXPECT_EQ(h.new_lines(), std::vector<std::string>{stamped(*c.refusal)});
      EXPECT_EQ(h.app->selected_tab, MainTab::BrokerSetup);
      EXPECT_FALSE(h.app->stop_flag);
      EXPECT_FALSE(h.app->feed_running->load());
      EXPECT_TRUE(h.starts->feeds.empty());
    } else {
      EXPECT_TRUE(h.new_lines().empty());  // the task reports for itself
      EXPECT_EQ(h.app->selected_tab, MainTab::LiveWatchlist);
      ASSERT_EQ(h.starts->feeds.size(), 1u);
      const LiveFeedStart& feed = h.starts->feeds[0];
      EXPECT_EQ(feed.broker, c.broker);
      EXPECT_EQ(feed.credentials.access_token, c.token);
      EXPECT_EQ(feed.watchlist.size(), 2u);  // disabled rows too; the task maps the enabled
      // The task must hold the app's own flag, because raising that flag is how the app ends the
      // feed later. A task with a different flag would never learn that it was stopped.
      EXPECT_EQ(feed.stop, h.app->stop_flag);
      EXPECT_FALSE(is_raised(feed.stop));
      EXPECT_TRUE(h.app->feed_running->load());
    }
  }
}

// Starting while a feed runs is a restart, and the old feed is stopped before the credentials are
// checked. A refusal therefore leaves no feed at all, and the stopping line comes ahead of the
// refusal in the log.
TEST(FeedActions, ARefusedRestartStillStopsTheRunningFeed) {
  Harness h;
  h.write_config(config_with_token());
  h.start();
  h.app->start_feed();
  // Kept here because stopping clears the app's stop_flag, and the raised state has to be read
  // from the old flag.
  const StopFlag running = h.app->stop_flag;
  h.app->stream_status = StreamStatus::connected();
  // Changed in memory only: start_feed() has to read the current config, not the saved one.
  h.app->config.credentials[BrokerType::dhan].access_token = "   ";
  h.app->start_feed();
  EXPECT_TRUE(is_raised(running));
  EXPECT_FALSE(h.app->stop_flag);
  EXPECT_EQ(h.app->stream_status, StreamStatus::offline());
  EXPECT_EQ(h.new_lines(),
            (std::vector<std::string>{
                stamped("Stopping live market data stream..."),
                stamped("Cannot start feed: DhanHQ Access Token is empty. Go to 'Broker Setup' "
                        "first.")}));
}

// The log line belongs to a feed that is really stopped, while the status returns to offline
// either way, here from standby.
TEST(FeedActions, StopWithoutAFeedLogsNothing) {
  Harness h;
  h.start();
  h.app->stream_status = StreamStatus::standby("market closed");
  h.app->stop_feed();
  EXPECT_TRUE(h.new_lines().empty());
  EXPECT_EQ(h.app->stream_status, StreamStatus::offline());
}

// A backfill takes the enabled rows in watchlist order, so A on, B off and C on gives A and C. The
// app raises backfill_running itself at the start, and that flag turns the second call away with a
// log line.
TEST(BackfillActions, OneAtATimeWithTheEnabledRows) {
  Harness h;
  AppConfig config = config_with_token();
  config.watchlist = {row("A", "1"), row("B", "2", false), row("C", "3")};
  config.default_backfill_interval = "5m";
  config.default_backfill_days = 9;
  config.amibroker_path = "E:\\AB";
  h.write_config(config);
  h.start();

  h.app->start_backfill();
  ASSERT_EQ(h.starts->backfills.size(), 1u);
  const BackfillStart& b = h.starts->backfills[0];
  ASSERT_EQ(b.rows.size(), 2u);
  EXPECT_EQ(b.rows[0].amibroker_symbol, "A");
  EXPECT_EQ(b.rows[1].amibroker_symbol, "C");
  // The app raises this flag and the task lowers it, so both must share one flag. With a separate
  // one, the app's flag would stay up and block the next backfill.
  EXPECT_EQ(b.running, h.app->backfill_running);
  EXPECT_EQ(b.interval, "5m");
  EXPECT_EQ(b.days, 9u);
  EXPECT_EQ(b.amibroker_path, "E:\\AB");
  EXPECT_EQ(b.credentials.access_token, "tok");
  EXPECT_TRUE(h.app->backfill_running->load());

  h.app->start_backfill();
  EXPECT_EQ(h.starts->backfills.size(), 1u);
  EXPECT_EQ(h.new_lines(),
            std::vector<std::string>{stamped("Backfill is already running in the background...")});

  // The task clears the flag; then none enabled gives an empty run that still holds the flag.
  h.app->backfill_running->store(false);
  for (auto& w : h.app->config.watchlist) w.enabled = false;
  h.app->start_backfill();
  ASSERT_EQ(h.starts->backfills.size(), 2u);
  EXPECT_TRUE(h.starts->backfills[1].rows.empty());
  EXPECT_TRUE(h.app->backfill_running->load());
}

// The second download request is dropped while the first is pending. Installing a list then
// rebuilds the segments and the search index and makes both cached searches start over.
TEST(MasterActions, DownloadOnceAndInstallLists) {
  Harness h;
  h.start();
  h.app->load_scrip_master();
  h.app->load_scrip_master();
  EXPECT_EQ(h.starts->downloads.size(), 1u);
  EXPECT_TRUE(h.app->scrip_loading);
  EXPECT_EQ(h.starts->downloads[0].broker, BrokerType::dhan);

  // Pretends that both searches have already run against generation 0, so that the reset to
  // kNoSearchYet can be seen.
  h.app->explorer_search_key.generation = 0;
  h.app->quick_add_cache_generation = 0;
  h.app->apply_scrip_master({record("1", "A", "A", "NSE", "EQ"), record("2", "B", "B", "NFO", "FUT"),
                             record("3", "C", "C", "NSE", "EQ"), record("4", "D", "D", "", "EQ")});
  // Segments are distinct and sorted: NSE, NFO, NSE becomes NFO, NSE. The fourth record adds no
  // segment but still counts as an instrument.
  EXPECT_EQ(h.app->explorer_segments, (std::vector<std::string>{"NFO", "NSE"}));
  EXPECT_EQ(h.app->instruments.size(), 4u);
  EXPECT_EQ(h.app->search_index.size(), 4u);
  EXPECT_EQ(h.app->active_instrument_count, 4u);
  EXPECT_EQ(h.app->instruments_generation, 1u);
  EXPECT_EQ(h.app->explorer_search_key.generation, kNoSearchYet);
  EXPECT_EQ(h.app->quick_add_cache_generation, kNoSearchYet);

  // The picks are zero-based positions in the instrument list, and their order is kept. With four
  // records, 3 gives token 4, 4 is one past the end and is skipped, and 0 gives token 1.
  const auto picked = collect_explorer_rows({3, 4, 0}, h.app->instruments);
  ASSERT_EQ(picked.size(), 2u);
  EXPECT_EQ(picked[0].broker_token, "4");
  EXPECT_EQ(picked[1].broker_token, "1");
}

// Letter case is ignored in both comparisons. A plain add is refused when its ticker or its token
// is already listed, a continuous add when its "-I" ticker is. A refusal leaves the log, the
// feedback and the saved file as they were.
TEST(WatchlistActions, DuplicatesAreRefusedSilently) {
  struct Case {
    const char* name;
    WatchlistSymbol existing;
    InstrumentRecord added;
    // When set, the row is stored under the "-I" ticker instead of the record's own.
    bool continuous;
  };
  // Each case leaves one reason to match. In the second, OTHER and NEWTICK differ, so only ab12
  // against AB12 can refuse it; in the third, tokens 5 and 43650 differ, so only NIFTY-I can.
  const Case cases[] = {
      {"ticker in another case", row("reliance", "999"),
       record("2885", "RELIANCE", "RELIANCE", "NSE", "EQ"), false},
      {"token in another case", row("OTHER", "ab12"), record("AB12", "X", "NEWTICK", "NSE", "EQ"),
       false},
      {"continuous ticker exists", row("NIFTY-I", "5"),
       record("43650", "NIFTY 25JAN FUT", "NIFTY25JANFUT", "NFO", "FUTIDX"), true},
      {"tokenless record, same ticker", row("ABC", "7"), record("", "ABC", "abc", "NSE", "EQ"),
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    AppConfig config = default_app_config();
    config.watchlist = {c.existing};
    h.write_config(config);
    h.start();
    h.app->add_to_watchlist(c.added, c.continuous);
    EXPECT_EQ(h.app->config.watchlist.size(), 1u);
    EXPECT_TRUE(h.new_lines().empty());
    EXPECT_FALSE(h.app->add_feedback);
    EXPECT_EQ(h.read_config().watchlist.size(), 1u);
  }
}

// A successful add appends the row, saves the config, logs one line and sets the on-screen
// feedback from the same text.
TEST(WatchlistActions, AddsARowSavesAndConfirms) {
  Harness h;
  AppConfig config = default_app_config();
  config.watchlist = {row("OTHER", "1")};
  h.write_config(config);
  h.start();

  // A continuous row may reuse a token that is already listed: only its ticker counts.
  const InstrumentRecord future = record("1", "NIFTY 25JAN FUT", "NIFTY25JANFUT", "NFO", "FUTIDX");
  h.app->add_to_watchlist(future, true);
  ASSERT_EQ(h.app->config.watchlist.size(), 2u);
  const WatchlistSymbol& added = h.app->config.watchlist[1];
  // The continuous ticker is the underlying's name plus "-I", so the contract month is gone, and
  // FUTIDX is stored as FUT. Token, broker symbol, exchange and lot size still come from the
  // actual contract.
  EXPECT_EQ(added.amibroker_symbol, "NIFTY-I");
  EXPECT_EQ(added.instrument_type, "FUT");
  EXPECT_EQ(added.broker_token, "1");
  EXPECT_EQ(added.broker_symbol, "NIFTY 25JAN FUT");
  EXPECT_EQ(added.exchange, "NFO");
  EXPECT_EQ(added.lot_size, 50u);
  EXPECT_TRUE(added.enabled);
  // The token and broker symbol are stored a second time under the broker that the record came
  // from.
  EXPECT_EQ(added.broker_bindings,
            (BrokerBindings{{BrokerType::dhan, BrokerBinding{"1", "NIFTY 25JAN FUT"}}}));
  const std::string message = "Added continuous front-month NIFTY-I (1) to Watchlist.";
  EXPECT_EQ(h.new_lines(), std::vector<std::string>{stamped(message)});
  ASSERT_TRUE(h.app->add_feedback);
  EXPECT_EQ(h.app->add_feedback->text, "\xE2\x9C\x93 " + message);
  // The feedback's time comes from the harness clock, so it can be compared exactly.
  EXPECT_EQ(h.app->add_feedback->at, h.steady);
  EXPECT_EQ(h.read_config().watchlist.size(), 2u);

  h.app->add_to_watchlist(record("2885", "RELIANCE", "RELIANCE", "NSE", "EQUITY"), false);
  ASSERT_EQ(h.app->config.watchlist.size(), 3u);
  // A plain add keeps the record's type as it is; only the continuous row above had its type
  // shortened.
  EXPECT_EQ(h.app->config.watchlist[2].instrument_type, "EQUITY");
  // last_status holds the line without its stamp.
  EXPECT_EQ(h.app->last_status, "Added RELIANCE (2885) to Watchlist.");
  EXPECT_TRUE(h.starts->backfills.empty());  // no feed: no auto-backfill
}

// With a feed running, the add is logged first, then the new row alone is backfilled, and then the
// feed is restarted. The restart is needed because a feed gets its watchlist when it starts.
TEST(WatchlistActions, AddingWhileLiveBackfillsTheRowAndRestartsTheFeed) {
  Harness h;
  h.write_config(config_with_token());
  h.start();
  h.app->start_feed();
  const StopFlag first = h.app->stop_flag;
  const std::size_t rows_before = h.app->config.watchlist.size();

  h.app->add_to_watchlist(record("3045", "SBIN2", "SBIN2", "NSE", "EQUITY"), false);
  EXPECT_EQ(h.new_lines(),
            (std::vector<std::string>{
                stamped("Added SBIN2 (3045) to Watchlist."),
                stamped("Live feed active \xE2\x80\x94 auto-backfilling SBIN2 and resubscribing "
                        "stream..."),
                stamped("Stopping live market data stream...")}));
  ASSERT_EQ(h.starts->backfills.size(), 1u);
  EXPECT_EQ(h.starts->backfills[0].rows.size(), 1u);
  EXPECT_EQ(h.starts->backfills[0].rows[0].amibroker_symbol, "SBIN2");
  EXPECT_FALSE(h.starts->backfills[0].running);  // neither checks nor sets the flag
  EXPECT_FALSE(h.app->backfill_running->load());
  ASSERT_EQ(h.starts->feeds.size(), 2u);
  EXPECT_TRUE(is_raised(first));
  // The second feed must get the list with the new row in it; restarting before the row was
  // appended would leave SBIN2 without live data.
  EXPECT_EQ(h.starts->feeds[1].watchlist.size(), rows_before + 1);
  EXPECT_EQ(h.starts->feeds[1].watchlist.back().amibroker_symbol, "SBIN2");
  // The feed is the last launch, so the backfill was started before it.
  EXPECT_EQ(h.starts->order.back(), "live_feed");
}

// Starting an update stops the feed and marks the app as updating, and the second call then does
// nothing. The config needs a token, since without a running feed the empty stop_flag would prove
// nothing.
TEST(UpdateActions, StartUpdateOnlyOnce) {
  Harness h;
  h.write_config(config_with_token());
  h.start();
  h.app->start_feed();
  VersionInfo info;
  info.latest_version = "1.5.0";
  h.app->start_update(info);
  h.app->start_update(info);
  EXPECT_EQ(h.starts->updates.size(), 1u);
  EXPECT_FALSE(h.app->stop_flag);
  EXPECT_TRUE(h.app->updating);
  EXPECT_EQ(h.app->pending_update, info);
}

}  // namespace
}  // namespace tarvine::test
