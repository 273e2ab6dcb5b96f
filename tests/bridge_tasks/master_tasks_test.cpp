/*
 * Runs the startup cache check and the user-requested scrip master download to completion and
 * checks which events and log lines they send. Each test seeds a cache in the temporary data
 * folder or scripts replies on a loopback server, calls the task through run(), then compares the
 * drained channels. Cache, settings and server live in the fixture, so a second run in the same
 * test sees what the first left on disk and which scripted replies it used up.
 */
#include "core/bridge/master_tasks.h"

#include <gtest/gtest.h>

#include "core/symbols/master_cache.h"
#include "tests/broker_frame/frame_fixture.h"
#include "tests/fakes/fake_http_server.h"

namespace tarvine::testing {
namespace {

// Builds n distinct rows with every field a cache round trip is compared on set to a plain value.
// Row 0 gets token NSE_EQ:100 and symbol S0, row 1 gets NSE_EQ:101 and S1. With n = 0 the list is
// empty.
std::vector<InstrumentRecord> cached_rows(BrokerType broker, std::size_t n) {
  std::vector<InstrumentRecord> rows(n);
  for (std::size_t i = 0; i < n; ++i) {
    rows[i].broker_type = broker;
    rows[i].broker_token = "NSE_EQ:" + std::to_string(100 + i);
    rows[i].broker_symbol = rows[i].amibroker_symbol = "S" + std::to_string(i);
    rows[i].exchange = "NSE";
    rows[i].instrument_type = "EQ";
    rows[i].lot_size = 1;
    rows[i].tick_size = 0.05;
  }
  return rows;
}

class MasterTasks : public FrameTest {
 protected:
  void SetUp() override {
    FrameTest::SetUp();
    auto server = fakes::FakeHttpServer::start();
    ASSERT_TRUE(server) << server.error();
    server_ = std::move(*server);
    // Only the DhanHQ host moves to the fake; the other brokers keep the closed port from
    // FrameTest, so their downloads fail at once without leaving the machine.
    settings_.endpoints.dhan_scrip_master_host = server_->base_url();
  }

  struct Outcome {
    std::vector<ScripMasterEvent> events;
    std::vector<std::string> log;
  };
  // Both tasks take the same arguments, so one template serves them. The channels are made anew
  // for each call, which keeps events of an earlier run out of a later Outcome.
  template <class Task>
  Outcome run(Task task, BrokerType broker) {
    auto [log_tx, log_rx] = make_channel<std::string>();
    auto [events_tx, events_rx] = make_channel<ScripMasterEvent>();
    BrokerCredentials credentials;
    credentials.broker_type = broker;
    // The task has finished before the channels are read, so try_recv can drain them without
    // waiting and an empty result means nothing more was sent.
    run_sync(task(*runtime_, settings_, credentials, broker, log_tx, events_tx));
    Outcome out;
    while (auto line = log_rx.try_recv()) out.log.push_back(*line);
    while (auto event = events_rx.try_recv()) out.events.push_back(std::move(*event));
    return out;
  }
  Outcome startup(BrokerType broker) { return run(startup_scrip_master_check, broker); }
  Outcome download(BrokerType broker) { return run(scrip_master_download_task, broker); }

  std::unique_ptr<fakes::FakeHttpServer> server_;
};

using Kind = ScripMasterEvent::Kind;

// The cache files carry the real time of writing while the task's clock stands at 2024-01-15, so
// the dates differ and the rows must still be shown. The empty request list proves that no
// download was started.
TEST_F(MasterTasks, StartupShowsTheCacheWhateverItsDate) {
  const auto rows = cached_rows(BrokerType::dhan, 5);
  ASSERT_TRUE(save_master_cache(BrokerType::dhan, rows, folder_.path()));
  auto out = startup(BrokerType::dhan);
  ASSERT_EQ(out.events.size(), 1u);
  EXPECT_EQ(out.events[0], ScripMasterEvent::loaded(rows, BrokerType::dhan));
  EXPECT_TRUE(out.log.empty());
  EXPECT_TRUE(server_->requests().empty());

  // 21 rows is the smallest Upstox list that counts as complete; the next size down, 20, is
  // covered by the incomplete cache test.
  const auto upstox = cached_rows(BrokerType::upstox, 21);
  ASSERT_TRUE(save_master_cache(BrokerType::upstox, upstox, folder_.path()));
  out = startup(BrokerType::upstox);
  ASSERT_EQ(out.events.size(), 1u);
  EXPECT_EQ(out.events[0].kind, Kind::Loaded);
  EXPECT_EQ(out.events[0].rows.size(), 21u);
}

TEST_F(MasterTasks, StartupIsSilentWithoutACacheOrWithAnEmptyOne) {
  auto out = startup(BrokerType::fyers);
  EXPECT_TRUE(out.events.empty());
  EXPECT_TRUE(out.log.empty());
  // Saving an empty list succeeds, yet startup treats it like a missing file: no event and no log
  // line. Upstox differs, since its empty cache starts a download.
  ASSERT_TRUE(save_master_cache(BrokerType::fyers, {}, folder_.path()));
  out = startup(BrokerType::fyers);
  EXPECT_TRUE(out.events.empty());
  EXPECT_TRUE(out.log.empty());
}

TEST_F(MasterTasks, StartupDownloadsAnIncompleteUpstoxCacheAgain) {
  // 20 is the largest size still taken as incomplete and 0 is the empty case. The second pass
  // overwrites the cache saved by the first.
  for (std::size_t n : {20u, 0u}) {
    SCOPED_TRACE(n);
    ASSERT_TRUE(save_master_cache(BrokerType::upstox, cached_rows(BrokerType::upstox, n), folder_.path()));
    const auto out = startup(BrokerType::upstox);
    ASSERT_EQ(out.events.size(), 2u);
    EXPECT_EQ(out.events[0], ScripMasterEvent::started(BrokerType::upstox));
    EXPECT_EQ(out.events[1], ScripMasterEvent::failed(BrokerType::upstox));
    ASSERT_EQ(out.log.size(), 2u);
    // The reason is logged first and the error second, while the events go from started to failed;
    // the short cache is not shown as loaded.
    EXPECT_EQ(out.log[0], "Incomplete Upstox Scrip Master cache detected; downloading full master...");
    // The loopback port is closed and no fallback file exists here.
    EXPECT_EQ(out.log[1].rfind("Scrip Master download error: Upstox Scrip Master download failed: ", 0), 0u)
        << out.log[1];
  }
}

TEST_F(MasterTasks, UserDownloadReportsRowsOrTheErrorThenFailed) {
  // Two replies for one path are served in order: the first download gets the CSV, the second the
  // 503.
  server_->script("GET", "/api-data/api-scrip-master.csv", {200, {}, kDhanMasterCsv, "text/csv"});
  server_->script("GET", "/api-data/api-scrip-master.csv", {503, {}, "busy", "text/plain"});
  auto out = download(BrokerType::dhan);
  EXPECT_EQ(out.log, (std::vector<std::string>{"Downloading Scrip Master for DhanHQ..."}));
  ASSERT_EQ(out.events.size(), 1u);
  EXPECT_EQ(out.events[0].kind, Kind::Loaded);
  // The CSV has four data rows, but the one with segment C is dropped, which leaves three.
  EXPECT_EQ(out.events[0].rows.size(), 3u);
  EXPECT_EQ(load_master_cache(BrokerType::dhan, folder_.path()), out.events[0].rows);

  out = download(BrokerType::dhan);
  EXPECT_EQ(out.log, (std::vector<std::string>{"Downloading Scrip Master for DhanHQ...",
                                               "Scrip Master download error: Dhan Scrip Master HTTP error: "
                                               "503 Service Unavailable"}));
  ASSERT_EQ(out.events.size(), 1u);
  EXPECT_EQ(out.events[0], ScripMasterEvent::failed(BrokerType::dhan));
  // The failed download left the good cache in place.
  EXPECT_EQ(load_master_cache(BrokerType::dhan, folder_.path())->size(), 3u);
}

}  // namespace
}  // namespace tarvine::testing
