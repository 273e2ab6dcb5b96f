// Start-up: the order and conditions of the start-up tasks, the host-folder
// probe, the welcome lines and the first frame.
#include <fstream>

#include <gtest/gtest.h>

#include "tests/feeder/harness.h"

namespace tarvine::test {
namespace {

using Order = std::vector<std::string>;

// All optional tasks are switched on, and the values differ from those of the default
// configuration cases below, so each can be followed from the file to the start call.
TEST(FeederStartup, StartsTheTasksInOrderWithTheirSettings) {
  Harness h;
  AppConfig config = config_with_token(BrokerType::fyers);
  config.enable_plugin_ipc = true;
  config.ipc_port = 19999;
  config.enable_ole_push = true;
  // Above the 200 ms lower limit shown in the next test, so it must arrive unchanged.
  config.ole_push_interval_ms = 750;
  config.amibroker_path = "D:\\AB";
  config.tarvine_platform_url = "https://platform.example";
  // Must come before start, because the app loads the file while it is being created.
  h.write_config(config);
  h.start();

  // Compares the whole list, so an extra, missing or swapped start fails.
  EXPECT_EQ(h.starts->order,
            (Order{"tick_router", "startup_master_check", "version_check", "ipc_server",
                   "rt_push_loop"}));
  EXPECT_TRUE(h.starts->router_ticks.has_value());
  ASSERT_EQ(h.starts->master_checks.size(), 1u);
  EXPECT_EQ(h.starts->master_checks[0].broker, BrokerType::fyers);
  EXPECT_EQ(h.starts->master_checks[0].credentials.access_token, "tok");
  EXPECT_EQ(h.starts->version_check_urls, (Order{"https://platform.example"}));
  EXPECT_EQ(h.starts->ipc_port, 19999);
  EXPECT_EQ(h.starts->push_period, std::chrono::milliseconds(750));
  EXPECT_EQ(h.starts->push_path, "D:\\AB");
}

// The push period has a floor of 200 ms: 0 and 150 become 200, 200 stays, and 500 passes through.
// With the push loop off, no period is recorded at all.
TEST(FeederStartup, PluginServerAndPushLoopOnlyWhenEnabled) {
  struct Case {
    bool ipc;
    bool ole;
    std::uint64_t interval;
    Order order;
    std::optional<std::chrono::milliseconds> period;
  };
  // What starts when both switches are off; the other rows repeat it and add their own task at the
  // end.
  const Order base{"tick_router", "startup_master_check", "version_check"};
  const Case cases[] = {
      {false, false, 500, base, std::nullopt},
      {true, false, 500, {"tick_router", "startup_master_check", "version_check", "ipc_server"},
       std::nullopt},
      {false, true, 0, {"tick_router", "startup_master_check", "version_check", "rt_push_loop"},
       std::chrono::milliseconds(200)},
      {false, true, 150, {"tick_router", "startup_master_check", "version_check", "rt_push_loop"},
       std::chrono::milliseconds(200)},
      {false, true, 200, {"tick_router", "startup_master_check", "version_check", "rt_push_loop"},
       std::chrono::milliseconds(200)},
      {false, true, 500, {"tick_router", "startup_master_check", "version_check", "rt_push_loop"},
       std::chrono::milliseconds(500)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "ipc " << c.ipc << " ole " << c.ole << " " << c.interval);
    // A new harness for each row gives an empty start log and a separate config folder.
    Harness h;
    AppConfig config = default_app_config();
    config.enable_plugin_ipc = c.ipc;
    config.enable_ole_push = c.ole;
    config.ole_push_interval_ms = c.interval;
    h.write_config(config);
    h.start();
    EXPECT_EQ(h.starts->order, c.order);
    EXPECT_EQ(h.starts->push_period, c.period);
    EXPECT_EQ(h.starts->ipc_port.has_value(), c.ipc);
  }
}

// The install search runs only if the broker program is missing. A found folder replaces the
// program path, while the database path follows only if it is exactly the default text: the
// lower-case spelling counts as the user's own choice and stays. If nothing is found, paths and
// file are left alone.
TEST(FeederStartup, HostFolderProbe) {
  const std::string kDefaultDb = "C:\\Program Files\\AmiBroker\\Data";
  struct Case {
    const char* name;
    bool broker_exe;
    std::optional<std::string> detected;
    std::string db_path;
    std::string want_path;
    std::string want_db;
    // Whether the search hook is called, and whether config.json is written again during start.
    bool detection_runs;
    bool rewritten;
  };
  const Case cases[] = {
      {"exe present", true, "D:\\AmiBroker", kDefaultDb, "C:\\Program Files\\AmiBroker", kDefaultDb,
       false, false},
      {"detected, default db", false, "D:\\AmiBroker", kDefaultDb, "D:\\AmiBroker",
       "D:\\AmiBroker\\Data", true, true},
      {"detected, db in lower case", false, "D:\\AmiBroker", "c:\\program files\\amibroker\\data",
       "D:\\AmiBroker", "c:\\program files\\amibroker\\data", true, true},
      {"nothing detected", false, std::nullopt, kDefaultDb, "C:\\Program Files\\AmiBroker",
       kDefaultDb, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    AppConfig config = default_app_config();
    config.amibroker_db_path = c.db_path;
    h.write_config(config);
    const auto written_before = std::filesystem::last_write_time(h.config_file());
    // Sets the file's time back by an hour, so a rewrite moments later shows a different time even
    // where the file system keeps coarse times.
    std::filesystem::last_write_time(h.config_file(),
                                     written_before - std::chrono::hours(1));
    // Read back instead of computed, since the file system may round the time it was given.
    const auto marker = std::filesystem::last_write_time(h.config_file());

    h.start(HarnessOptions::probe(c.broker_exe, c.detected));
    EXPECT_EQ(h.detection_calls, c.detection_runs ? 1 : 0);
    EXPECT_EQ(h.app->config.amibroker_path, c.want_path);
    EXPECT_EQ(h.app->config.amibroker_db_path, c.want_db);
    EXPECT_EQ(std::filesystem::last_write_time(h.config_file()) != marker, c.rewritten);
    if (c.rewritten) {
      // Checks the saved file as well as the app's memory, so the found folder lasts until the
      // next start.
      EXPECT_EQ(h.read_config().amibroker_path, c.want_path);
      EXPECT_EQ(h.read_config().amibroker_db_path, c.want_db);
    }
  }
}

TEST(FeederStartup, WelcomeLinesAndFirstFrame) {
  // Ends at the opening bracket because what follows it is left unchecked, apart from the final
  // full stop.
  const std::string welcome = "Welcome to Tarvine Free AmiBroker ZuriZure v1.1.1 (";
  const std::string second =
      "Select your broker in 'Broker Setup', verify connection, and click 'Start Live Feed'.";
  {
    Harness h;
    h.start();
    // Stops the test here if a line is missing, since the checks below index into the log.
    ASSERT_EQ(h.app->log_lines.size(), 2u);
    EXPECT_EQ(h.app->log_lines[0].rfind(welcome, 0), 0u) << h.app->log_lines[0];
    EXPECT_EQ(h.app->log_lines[0].back(), '.');
    EXPECT_EQ(h.app->log_lines[1], second);
    // Running frames must not disturb the initial state: status "Ready", stream offline and the
    // watchlist tab selected.
    h.frames(2);
    EXPECT_EQ(h.app->last_status, "Ready");
    EXPECT_EQ(h.app->stream_status, StreamStatus::offline());
    EXPECT_EQ(h.app->selected_tab, MainTab::LiveWatchlist);
  }
  {
    Harness h;
    h.start(HarnessOptions::upgraded("1.1.1"));
    ASSERT_EQ(h.app->log_lines.size(), 3u);
    // Comes after the two welcome lines and carries no time stamp, unlike the notices in the next
    // two tests.
    EXPECT_EQ(h.app->log_lines[2], "[Update] Successfully upgraded to v1.1.1.");
  }
}

TEST(FeederStartup, MovedBrokerHostsAreNamedInTheLog) {
  Harness h;
  // Set before start because the log is checked before any frame runs, so the app must ask for it
  // during creation.
  h.starts->endpoints_notice =
      "Broker hosts changed by D:\\Data\\endpoints.json: https://api.dhan.co -> http://127.0.0.1:4010";
  h.start();
  ASSERT_EQ(h.app->log_lines.size(), 3u);
  EXPECT_EQ(h.app->log_lines[2], "[09:15:00] " + *h.starts->endpoints_notice);
  h.frames(2);
  // The notice goes to the log only; the status text stays as in a plain start.
  EXPECT_EQ(h.app->last_status, "Ready");
}

TEST(FeederStartup, UnreadableConfigIsNamedInTheLog) {
  Harness h;
  const auto path = h.config_file();
  // The temporary stream closes at the end of the statement, so the broken text is on disk before
  // the app reads it.
  std::ofstream(path) << "{ this is not json";
  h.start();
  ASSERT_EQ(h.app->log_lines.size(), 3u);
  const std::string& line = h.app->log_lines[2];
  EXPECT_NE(line.find("config.json.unreadable-"), std::string::npos) << line;
  EXPECT_EQ(line.rfind("[09:15:00] config.json could not be read; it was kept as ", 0), 0u);
  // The named file is where the user's bytes went.
  const std::string kept = line.substr(line.find(" kept as ") + 9,
                                       line.find(" and default") - line.find(" kept as ") - 9);
  // `kept` is the text between " kept as " and " and default"; the 9 is the length of the first
  // marker.
  EXPECT_TRUE(std::filesystem::exists(kept)) << kept;
  // After a failed read the app runs on the complete default configuration, not on a partly read
  // one.
  EXPECT_EQ(h.app->config, default_app_config());
}

TEST(FeederStartup, ExitHookStopsTheFeedAndSaves) {
  Harness h;
  h.write_config(config_with_token());
  h.start();
  h.app->start_feed();
  // Copied before on_exit, so the flag can still be checked whatever the app does with its own
  // copy.
  const StopFlag flag = h.app->stop_flag;
  ASSERT_TRUE(flag);
  // Changed in memory only. Finding 77 in the file afterwards therefore shows that on_exit saved
  // it.
  h.app->config.default_backfill_days = 77;
  h.app->on_exit();
  EXPECT_TRUE(is_raised(flag));
  EXPECT_EQ(h.read_config().default_backfill_days, 77u);
}

}  // namespace
}  // namespace tarvine::test
