// The KiteTicker stream over real TLS WebSockets against the fake server on
// 127.0.0.1, directly and through the fake CONNECT proxy.
#include <gtest/gtest.h>

#include "core/base/codec.h"
#include "core/brokers/zerodha/kite_ticker.h"
#include "core/runtime/runtime.h"
#include "tests/brokers_zerodha/kite_packets.h"
#include "tests/fakes/connect_proxy.h"
#include "tests/fakes/fake_ws_server.h"
#include "tests/fakes/test_ca.h"

namespace tarvine {
namespace {

using fakes::WsAction;
using Kind = StreamStatus::Kind;

// What one run of the stream leaves behind, in the order it was produced. `sleeps` holds the
// reconnect waits that were asked for, in whole seconds, not time that passed.
struct Drained {
  std::vector<StreamStatus> statuses;
  std::vector<std::string> log;
  std::vector<LiveTick> ticks;
  std::vector<int> sleeps;
};

// Gives each test its own certificate authority, TLS WebSocket server and CONNECT proxy. A test
// first scripts the server or sets up the proxy, then calls `run()`, and then compares the
// returned `Drained` with what the two fakes recorded.
class KiteTickerOverWebSocket : public ::testing::Test {
 protected:
  // The order matters: the server needs the authority to start with TLS, and the URL needs the
  // port the started server reports. A failed ASSERT returns early, so no later step works on a
  // missing fake.
  void SetUp() override {
    auto ca = fakes::TestCa::create();
    ASSERT_TRUE(ca) << ca.error();
    ca_ = std::move(*ca);
    auto server = fakes::FakeWsServer::start_tls(*ca_);
    ASSERT_TRUE(server) << server.error();
    server_ = std::move(*server);
    auto proxy = fakes::ConnectProxy::start();
    ASSERT_TRUE(proxy) << proxy.error();
    proxy_ = std::move(*proxy);
    endpoints_.wss_url = "wss://127.0.0.1:" + std::to_string(server_->port());
    // The server's certificate comes from the test authority, so the client is given that
    // authority's file as an extra one to accept.
    endpoints_.extra_ca_file = ca_->ca_cert_file().string();
  }

  // Runs the stream; the first reconnect wait raises the stop flag.
  Drained run(std::string proxy_url = {}) {
    auto stop = make_stop_flag();
    Drained d;
    KiteTickerIo io = kite_ticker_io(endpoints_);
    // This replaces the real wait, so a test takes no real seconds. The lambda holds `d` and
    // `stop` by reference, which is valid because `run_sync` finishes the stream before `run`
    // returns them or lets them go.
    io.sleep = [&](std::chrono::seconds delay) -> boost::asio::awaitable<void> {
      d.sleeps.push_back(static_cast<int>(delay.count()));
      // Without this the stream would go on reconnecting and `run_sync` would not come back.
      raise(stop);
      co_return;
    };
    BrokerCredentials credentials;
    credentials.broker_type = BrokerType::zerodha;
    credentials.api_key = "kitekey";
    credentials.access_token = "sekret";
    credentials.proxy_url = std::move(proxy_url);
    WatchlistSymbol row;
    row.broker_token = "NSE:408065";
    row.amibroker_symbol = "INFY";
    row.enabled = true;
    auto [tick_tx, tick_rx] = make_channel<LiveTick>();
    auto [status_tx, status_rx] = make_channel<StreamStatus>();
    auto [log_tx, log_rx] = make_channel<std::string>();
    // The channels are emptied only after the stream has ended, so `try_recv` needs no waiting and
    // an empty answer means that nothing more will come.
    run_sync(run_kite_ticker_stream_with(std::move(io), credentials, {row}, stop, tick_tx, status_tx,
                                         log_tx));
    while (auto s = status_rx.try_recv()) d.statuses.push_back(std::move(*s));
    while (auto l = log_rx.try_recv()) d.log.push_back(std::move(*l));
    while (auto t = tick_rx.try_recv()) d.ticks.push_back(std::move(*t));
    // Checked on every run, whatever the test is about: no log line may show the access token, the
    // API key or the proxy password. `pa55` is the part of the password that both proxy tests
    // share.
    for (const auto& line : d.log) {
      EXPECT_EQ(line.find("sekret"), std::string::npos) << line;
      EXPECT_EQ(line.find("kitekey"), std::string::npos) << line;
      EXPECT_EQ(line.find("pa55"), std::string::npos) << line;
    }
    for (const auto& s : d.statuses) EXPECT_EQ(s.text.find("pa55"), std::string::npos) << s.text;
    return d;
  }

  // The server waits for the two client frames, subscribe and mode, before it sends the tick. The
  // close that follows is what drives the stream into its reconnect wait and so ends the run.
  void script_one_tick() {
    const auto frame = test::kite_frame({test::KitePacket(44, 408065, 150025)});
    server_->script({WsAction::await_frames(2), WsAction::binary(test::as_string(frame)),
                     WsAction::close()});
  }

  // Shared by the direct and the proxied session, which must look the same from the stream's side.
  // The size ASSERTs guard the indexing below them; since this is a helper, a failure leaves only
  // the helper and the calling test goes on.
  void expect_one_tick_session(const Drained& d) {
    ASSERT_EQ(d.ticks.size(), 1u);
    EXPECT_EQ(d.ticks[0].symbol, "INFY");
    EXPECT_EQ(d.ticks[0].broker_key, "NSE:408065");
    // The packet carries 150025, and this token's divisor is 100.
    EXPECT_EQ(d.ticks[0].last_price, 1500.25);
    // The close leads to the first retry with a 2 second delay. The stop flag is raised in that
    // wait, so the next status is offline and not a second connecting.
    EXPECT_EQ(d.statuses, (std::vector<StreamStatus>{StreamStatus::connecting(), StreamStatus::connected(),
                                                     StreamStatus::reconnecting("Retry 1 in 2s"),
                                                     StreamStatus::offline()}));
    const auto connections = server_->connections();
    ASSERT_EQ(connections.size(), 1u);
    EXPECT_EQ(connections[0].target, "/?api_key=kitekey&access_token=sekret");
    ASSERT_EQ(connections[0].frames.size(), 2u);
    EXPECT_EQ(connections[0].frames[0].data, R"({"a":"subscribe","v":[408065]})");
    EXPECT_EQ(connections[0].frames[1].data, R"({"a":"mode","v":["full",[408065]]})");
    EXPECT_NE(std::find(d.log.begin(), d.log.end(), "[Zerodha] KiteTicker socket closed."), d.log.end());
  }

  std::unique_ptr<fakes::TestCa> ca_;
  std::unique_ptr<fakes::FakeWsServer> server_;
  std::unique_ptr<fakes::ConnectProxy> proxy_;
  KiteEndpoints endpoints_;
};

TEST_F(KiteTickerOverWebSocket, DirectSessionSubscribesAndTicks) {
  script_one_tick();
  const Drained d = run();
  expect_one_tick_session(d);
  // The proxy is running but was not configured for this run, so it must have seen nothing.
  EXPECT_TRUE(proxy_->requests().empty());
}

TEST_F(KiteTickerOverWebSocket, ThroughTheProxyWithCredentials) {
  script_one_tick();
  // The user info goes into the header as written in the URL: `%40` is not turned into `@` before
  // the base64 step.
  proxy_->require_authorization("Basic " + base64_encode("user:pa55%40x"));
  const std::string authority = "127.0.0.1:" + std::to_string(proxy_->port());
  // The spaces around the URL must not hinder its use.
  const Drained d = run("  http://user:pa55%40x@" + authority + "  ");
  expect_one_tick_session(d);
  const auto seen = proxy_->requests();
  ASSERT_EQ(seen.size(), 1u);
  // The tunnel is asked for the stream server's host and port, not the proxy's own.
  EXPECT_EQ(seen[0].target, "127.0.0.1:" + std::to_string(server_->port()));
  EXPECT_EQ(seen[0].status, 200);
}

TEST_F(KiteTickerOverWebSocket, ProxyRefusalIsRetriedWithItsStatusLine) {
  // No credentials encode to this value, so the proxy turns the tunnel down with 407.
  proxy_->require_authorization("Basic nothing-matches");
  const std::string authority = "127.0.0.1:" + std::to_string(proxy_->port());
  const Drained d = run("http://user:pa55@" + authority);
  ASSERT_EQ(d.statuses.size(), 3u);
  // The message names the proxy by host and port only; the `user:pa55@` part of the URL must be
  // gone from it.
  const std::string prefix = "HTTP CONNECT proxy tunnel rejected (http://" + authority + "): HTTP/1.1 407";
  EXPECT_TRUE(d.statuses[1].text.starts_with(prefix)) << d.statuses[1].text;
  EXPECT_EQ(d.statuses[1].kind, Kind::Reconnecting);
  EXPECT_EQ(d.statuses[2], StreamStatus::offline());
  EXPECT_EQ(d.sleeps, (std::vector<int>{2}));
  // The refusal comes before any tunnel exists, so the WebSocket server sees no connection.
  EXPECT_TRUE(server_->connections().empty());
}

// Two kinds of refusal: 403 ends the stream at once with an error status, without a wait or an
// offline status, while 500 is treated as passing and leads to the usual 2 second retry.
TEST_F(KiteTickerOverWebSocket, UpgradeRefusals) {
  server_->reject_with(403);
  const Drained refused = run();
  EXPECT_EQ(refused.statuses, (std::vector<StreamStatus>{
                                  StreamStatus::connecting(),
                                  StreamStatus::error("Zerodha WS rejected (403 - verify Kite Connect "
                                                      "Paid subscription & token)")}));
  EXPECT_TRUE(refused.sleeps.empty());
  ASSERT_GE(refused.log.size(), 2u);
  EXPECT_TRUE(refused.log[1].starts_with("[Zerodha] WS connect failed: ")) << refused.log[1];

  // The second run uses the same server but a new stop flag and new channels, so nothing from the
  // 403 run is counted here.
  server_->reject_with(500);
  const Drained retried = run();
  ASSERT_EQ(retried.statuses.size(), 3u);
  EXPECT_EQ(retried.statuses[1].kind, Kind::Reconnecting);
  EXPECT_NE(retried.statuses[1].text.find("500"), std::string::npos) << retried.statuses[1].text;
  EXPECT_EQ(retried.sleeps, (std::vector<int>{2}));
}

}  // namespace
}  // namespace tarvine
