// The SFeed stream over real TLS WebSockets against the fake server on
// 127.0.0.1, through the fake CONNECT proxy.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/brokers/kotak/sfeed_stream.h"
#include "core/runtime/runtime.h"
#include "tests/brokers_kotak/sfeed_frames.h"
#include "tests/fakes/connect_proxy.h"
#include "tests/fakes/fake_ws_server.h"
#include "tests/fakes/test_ca.h"

namespace tarvine {

void PrintTo(const StreamStatus& s, std::ostream* os);

namespace {

using fakes::WsAction;

struct Drained {
  std::vector<StreamStatus> statuses;
  std::vector<std::string> log;
  std::vector<LiveTick> ticks;
  std::vector<int> sleeps;
};

class SFeedOverWebSocket : public ::testing::Test {
 protected:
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
    endpoints_.sfeed_url = server_->url("/apifeed");
    endpoints_.net.extra_ca_file = ca_->ca_cert_file().string();
    endpoints_.net.allow_direct = [] { return false; };
  }

  // Runs the stream; the `stops_at`-th reconnect wait raises the stop flag.
  Drained run(std::size_t stops_at = 1) {
    auto stop = make_stop_flag();
    Drained d;
    KotakSFeedIo io = kotak_sfeed_io(endpoints_);
    io.sleep = [&](std::chrono::seconds delay, const StopFlag&) -> boost::asio::awaitable<void> {
      d.sleeps.push_back(static_cast<int>(delay.count()));
      if (d.sleeps.size() >= stops_at) raise(stop);
      co_return;
    };
    BrokerCredentials c;
    c.broker_type = BrokerType::kotak;
    c.ucc = "ab12c";
    c.session_sid = "sid-secret";
    c.proxy_url = "http://user:pa55word@127.0.0.1:" + std::to_string(proxy_->port());
    WatchlistSymbol row;
    row.broker_token = "nse_cm:11536";
    row.amibroker_symbol = "TCS";
    row.enabled = true;
    auto [tick_tx, tick_rx] = make_channel<LiveTick>();
    auto [status_tx, status_rx] = make_channel<StreamStatus>();
    auto [log_tx, log_rx] = make_channel<std::string>();
    run_sync(run_kotak_sfeed_stream_with(std::move(io), c, {row}, stop, tick_tx, status_tx, log_tx));
    while (auto s = status_rx.try_recv()) d.statuses.push_back(std::move(*s));
    while (auto l = log_rx.try_recv()) d.log.push_back(std::move(*l));
    while (auto t = tick_rx.try_recv()) d.ticks.push_back(std::move(*t));
    for (const auto& line : d.log) {
      EXPECT_EQ(line.find("sid-secret"), std::string::npos) << line;
      EXPECT_EQ(line.find("pa55word"), std::string::npos) << line;
    }
    return d;
  }

  std::unique_ptr<fakes::TestCa> ca_;
  std::unique_ptr<fakes::FakeWsServer> server_;
  std::unique_ptr<fakes::ConnectProxy> proxy_;
  KotakEndpoints endpoints_;
};

TEST_F(SFeedOverWebSocket, ThroughTheProxyUntilTheSessionIsRejected) {
  const std::string frame = test::full_record(0, 4, 11536, 350025, 1'700'000'000, 0);
  server_->script_each({
      {WsAction::await_frames(1), WsAction::text(R"({"code":"1119","exchanges":[{"name":"nse_cm","divider":100}]})"),
       WsAction::await_frames(2), WsAction::binary(frame), WsAction::close()},
      {WsAction::await_frames(1), WsAction::text(R"({"code":1120})"), WsAction::wait(std::chrono::milliseconds(200))},
  });
  const Drained d = run(2);
  EXPECT_EQ(d.statuses,
            (std::vector<StreamStatus>{StreamStatus::connecting(), StreamStatus::connected(),
                                       StreamStatus::reconnecting("Retry in 2s"), StreamStatus::connecting(),
                                       StreamStatus::error("Kotak SFeed rejected session (1120). Re-run TOTP login.")}));
  EXPECT_EQ(d.sleeps, (std::vector<int>{2}));
  ASSERT_EQ(d.ticks.size(), 1u);
  EXPECT_EQ(d.ticks[0].symbol, "TCS");
  EXPECT_EQ(d.ticks[0].last_price, 3500.25);
  EXPECT_EQ(d.ticks[0].date, "2023-11-15");

  // The Kotak tunnel never sends the proxy's credentials.
  const auto seen = proxy_->requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].target, "127.0.0.1:" + std::to_string(server_->port()));
  for (const auto& [name, value] : seen[0].headers) EXPECT_NE(name, "Proxy-Authorization");

  const auto connections = server_->connections();
  ASSERT_EQ(connections.size(), 2u);
  EXPECT_EQ(connections[0].target, "/apifeed");
  ASSERT_GE(connections[0].frames.size(), 2u);
  const auto auth = nlohmann::json::parse(connections[0].frames[0].data);
  EXPECT_EQ(auth["auth"], "sid-secret");
  EXPECT_EQ(auth["user"], "AB12C");
  EXPECT_EQ(connections[0].frames[1].data,
            R"({"ack_symbol":true,"channelnum":1,"scrips":"nse_cm|11536&","type":"subscribeScrips"})");
}

TEST_F(SFeedOverWebSocket, RefusedTunnelRetriesWithBackOff) {
  proxy_->refuse_with(407);
  const Drained d = run(2);
  EXPECT_EQ(d.statuses,
            (std::vector<StreamStatus>{StreamStatus::connecting(), StreamStatus::reconnecting("Retry in 2s"),
                                       StreamStatus::connecting(), StreamStatus::reconnecting("Retry in 4s"),
                                       StreamStatus::offline()}));
  ASSERT_EQ(d.log.size(), 4u);
  const std::string prefix = "[KotakWS] Connect failed: HTTP CONNECT proxy tunnel rejected (http://127.0.0.1:" +
                             std::to_string(proxy_->port()) + "): HTTP/1.1 407";
  EXPECT_EQ(d.log[1].substr(0, prefix.size()), prefix) << d.log[1];
  EXPECT_TRUE(server_->connections().empty());
}

}  // namespace
}  // namespace tarvine
