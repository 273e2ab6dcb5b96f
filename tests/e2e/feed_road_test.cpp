// The main road with nothing faked inside the feeder: a fake DhanHQ master
// server and TLS feed -> live_feed_task -> tick channel -> tick router ->
// bar store -> plugin server -> the Linux plugin in the plugin test host.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/bridge/bar_store.h"
#include "core/bridge/live_feed_task.h"
#include "core/bridge/plugin_server.h"
#include "core/bridge/tick_router.h"
#include "core/runtime/broadcast.h"
#include "core/runtime/channel.h"
#include "core/runtime/runtime.h"
#include "tests/broker_frame/frame_fixture.h"
#include "tests/brokers_dhan/dhan_packets.h"
#include "tests/e2e/dhan_master.h"
#include "tests/fakes/fake_http_server.h"
#include "tests/fakes/fake_ws_server.h"
#include "tests/fakes/test_ca.h"
#include "tests/plugin/host_fixture.h"

namespace tarvine::testing {
namespace {

using namespace std::chrono_literals;

// Used as the feeder's clock, it puts all ticks of a symbol into the same one-minute bar, which is
// why each quotes call below expects exactly one bar.
constexpr std::int64_t kTickTime = k0915 + 15;  // every tick at 09:15:15 India time
// Looked for twice: it must appear in the address the feed connects to and must not appear in any
// log line.
constexpr const char* kToken = "feed-secret-token";

WatchlistSymbol row(const char* ticker, const char* kind, bool enabled) {
  WatchlistSymbol r;
  r.amibroker_symbol = ticker;
  r.instrument_type = kind;
  r.enabled = enabled;
  return r;
}

// Holds what has to outlive the test body: the runtime with its spawned tasks, the fake servers
// those tasks talk to, the bar store, and one sender of each channel that must be closed in a set
// order.
class FeedRoad : public HostFixture {
 protected:
  // A failed ASSERT leaves this method at once, so the members after it stay null; TearDown
  // therefore tests runtime_ and feed_ before using them. The certificate authority has to exist
  // before the feed server, which is started with it.
  void SetUp() override {
    HostFixture::SetUp();
    auto rt = Runtime::create(4, 4);
    ASSERT_TRUE(rt) << rt.error();
    runtime_ = std::move(rt).value();
    auto ca = fakes::TestCa::create();
    ASSERT_TRUE(ca) << ca.error();
    ca_ = std::move(*ca);
    auto master = fakes::FakeHttpServer::start();
    ASSERT_TRUE(master) << master.error();
    master_ = std::move(*master);
    auto feed = fakes::FakeWsServer::start_tls(*ca_);
    ASSERT_TRUE(feed) << feed.error();
    feed_ = std::move(*feed);
  }

  // Takes the road down from its far end: the plugin host, then the senders, then the runtime with
  // its tasks, and the feed server once no task can be using it. The base class comes last,
  // mirroring SetUp.
  void TearDown() override {
    host_.reset();
    updates_.reset();  // senders first: waking a waiting task needs its executor
    ticks_.reset();
    if (runtime_) runtime_->stop();
    runtime_.reset();
    if (feed_) feed_->stop();
    HostFixture::TearDown();
  }

  std::unique_ptr<Runtime> runtime_;
  std::unique_ptr<fakes::TestCa> ca_;
  std::unique_ptr<fakes::FakeHttpServer> master_;
  std::unique_ptr<fakes::FakeWsServer> feed_;
  TempFolder data_;
  std::shared_ptr<BarStore> store_ = std::make_shared<BarStore>();
  // Copies of the test's own senders. The locals are destroyed when the test body returns, so
  // these two keep the channels open until TearDown drops them while the runtime is still running.
  std::optional<BroadcastSender<std::string>> updates_;
  std::optional<Sender<LiveTick>> ticks_;
};

TEST_F(FeedRoad, TicksFromTheBrokerBecomeBarsInTheHost) {
  master_->script("GET", "/api-data/api-scrip-master.csv", {200, {}, kDhanRoadMasterCsv, "text/csv"});
  // The script waits for two subscription frames before it sends the first tick, so no price can
  // arrive ahead of the subscriptions.
  feed_->script(testing::dhan_road_feed());

  DispatchSettings settings;
  settings.endpoints.dhan_scrip_master_host = master_->base_url();
  settings.endpoints.dhan_feed_base = "wss://127.0.0.1:" + std::to_string(feed_->port());
  // The feed's certificate comes from the authority made in SetUp, which the client has to be told
  // about for the TLS handshake to succeed.
  settings.extra_ca_file = ca_->ca_cert_file().string();
  settings.data_folder = data_.path();
  settings.clock = [] { return kTickTime; };

  // The feeder's wiring: one store, one tick channel, one `symbol_updates`.
  auto [updates_tx, updates_rx] = make_broadcast<std::string>(kSymbolUpdatesCapacity);
  updates_.emplace(updates_tx);
  auto [ticks_tx, ticks_rx] = make_channel<LiveTick>();
  ticks_.emplace(ticks_tx);
  auto [status_tx, status_rx] = make_channel<StreamStatus>();
  auto [log_tx, log_rx] = make_channel<std::string>();
  // The router owns the receiving end from here on and is spawned before the feed, so a reader is
  // already in place for the first tick.
  runtime_->spawn(tick_router_loop(std::move(ticks_rx), store_, updates_tx, {}));
  // A std::promise cannot be copied, so it is shared through a pointer to keep the callback
  // copyable. The callback may run just once, since a second set_value would throw.
  auto bound = std::make_shared<std::promise<std::uint16_t>>();
  auto port_future = bound->get_future();
  IpcServerOptions options;
  options.on_listening = [bound](std::uint16_t p) { bound->set_value(p); };
  runtime_->spawn(run_ipc_server(wanted_port(), log_tx, store_, updates_tx, std::move(options)));
  // A bounded wait: a server that never starts listening fails the test here instead of hanging it
  // in get().
  ASSERT_EQ(port_future.wait_for(10s), std::future_status::ready);
  start_host(port_future.get());
  // The plugin is connected and notifying before the feed is spawned; otherwise early ticks could
  // pass unseen and the count of eight messages below would not be reached.
  EXPECT_EQ(call("notify 1 1"), "rc 1");
  ASSERT_TRUE(wait_status(kConnectedStatus));

  BrokerCredentials credentials;
  credentials.api_key = "1100";
  credentials.access_token = kToken;
  const StopFlag stop = make_stop_flag();
  // Three rows have a token in the master. The fourth is disabled and also absent from it, yet it
  // still counts in the mapping summary checked at the end.
  runtime_->spawn(live_feed_task(*runtime_, settings, BrokerType::dhan, credentials,
                                 {row("NIFTY", "INDEX", true), row("RELIANCE", "EQ", true),
                                  row("NIFTY-I", "FUT", true), row("UNKNOWNCO", "EQ", false)},
                                 stop, ticks_tx, status_tx, log_tx));

  // One window message per tick.
  ASSERT_TRUE(wait_messages(8));

  fill(100, {});
  const auto nifty = quotes("NIFTY", 60, -1, 100);
  ASSERT_EQ(nifty.result, 1);
  EXPECT_EQ(nifty.array[0].date_time, intraday(20240115, 91500));
  // The index ticks are 21500.5, 21510.25 and 21495.75: the first is the open, the second the
  // high, and the last both low and close.
  EXPECT_FLOAT_EQ(nifty.array[0].open, 21500.5f);
  EXPECT_FLOAT_EQ(nifty.array[0].high, 21510.25f);
  EXPECT_FLOAT_EQ(nifty.array[0].low, 21495.75f);
  EXPECT_FLOAT_EQ(nifty.array[0].close, 21495.75f);

  fill(100, {});
  const auto reliance = quotes("RELIANCE", 60, -1, 100);
  ASSERT_EQ(reliance.result, 1);
  EXPECT_EQ(reliance.array[0].date_time, intraday(20240115, 91500));
  // Built from the last prices 2950.25, 2955.5 and 2948.0. The same packets also carry 2940, 2935,
  // 2960 and 2930, and none of those may end up in the bar.
  EXPECT_FLOAT_EQ(reliance.array[0].open, 2950.25f);
  EXPECT_FLOAT_EQ(reliance.array[0].high, 2955.5f);
  EXPECT_FLOAT_EQ(reliance.array[0].low, 2948.0f);
  EXPECT_FLOAT_EQ(reliance.array[0].close, 2948.0f);
  // The first total, 1000, is only the starting point; the next two add 500 and 300.
  EXPECT_FLOAT_EQ(reliance.array[0].volume, 800);  // cumulative 1000 -> 1800

  // The continuous row charts the future's prices, not the index's.
  fill(100, {});
  const auto front = quotes("NIFTY-I", 60, -1, 100);
  ASSERT_EQ(front.result, 1);
  EXPECT_FLOAT_EQ(front.array[0].open, 21600.5f);
  EXPECT_FLOAT_EQ(front.array[0].close, 21620.25f);

  // The feed subscribed the two enabled rows with the master's tokens.
  const auto connections = feed_->connections();
  // A single connection shows that the feed did not drop and reconnect during the test.
  ASSERT_EQ(connections.size(), 1u);
  ASSERT_EQ(connections[0].frames.size(), 2u);
  const auto index = nlohmann::json::parse(connections[0].frames[0].data);
  // The index travels in a frame of its own with request code 17; the equity and the future share
  // the second frame under code 21.
  EXPECT_EQ(index["RequestCode"], 17);
  EXPECT_EQ(index["InstrumentList"][0]["ExchangeSegment"], "IDX_I");
  EXPECT_EQ(index["InstrumentList"][0]["SecurityId"], "13");
  EXPECT_EQ(index["InstrumentCount"], 1);
  const auto others = nlohmann::json::parse(connections[0].frames[1].data);
  EXPECT_EQ(others["RequestCode"], 21);
  EXPECT_EQ(others["InstrumentList"][0]["SecurityId"], "2885");
  EXPECT_EQ(others["InstrumentList"][1],
            (nlohmann::json{{"ExchangeSegment", "NSE_FNO"}, {"SecurityId", "35001"}}));
  EXPECT_NE(connections[0].target.find("token=feed-secret-token"), std::string::npos);

  // Stopping ends the stream with Offline.
  raise(stop);
  std::vector<StreamStatus> statuses;
  const auto deadline = std::chrono::steady_clock::now() + kWait;
  // The empty test must come first, as back() on an empty vector is undefined. The deadline inside
  // the loop turns a missing Offline into a failure, not an endless wait.
  while (statuses.empty() || statuses.back() != StreamStatus::offline()) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline);
    if (auto s = status_rx.try_recv()) {
      statuses.push_back(*s);
    } else {
      // Sleeps only when nothing is queued, so statuses already waiting are drained without delay.
      std::this_thread::sleep_for(10ms);
    }
  }
  // The exact list rules out a repeated or an additional status between connecting and stopping.
  EXPECT_EQ(statuses, (std::vector<StreamStatus>{StreamStatus::connecting(), StreamStatus::connected(),
                                                 StreamStatus::offline()}));

  std::vector<std::string> symbol_map;
  while (auto line = log_rx.try_recv()) {
    // No line carries the token or the feed's address.
    EXPECT_EQ(line->find(kToken), std::string::npos) << *line;
    EXPECT_EQ(line->find(std::to_string(feed_->port())), std::string::npos) << *line;
    // With a start position of 0, rfind can match only at the beginning of the line, which makes
    // this a prefix test. Other lines are checked for secrets but their wording is left open.
    if (line->rfind("[SymbolMap] ", 0) == 0) symbol_map.push_back(*line);
  }
  EXPECT_EQ(symbol_map, (std::vector<std::string>{
                            "[SymbolMap] Mapped 3/4 watchlist symbols to DhanHQ (1 unresolved).",
                            "[SymbolMap] Unresolved on DhanHQ: UNKNOWNCO"}));
  EXPECT_EQ(messages().second, 0);
}

}  // namespace
}  // namespace tarvine::testing
