// The feed over a real TLS WebSocket against the fake server on 127.0.0.1.
#include "core/brokers/dhan/feed_websocket.h"

#include <gtest/gtest.h>

#include "core/runtime/runtime.h"
#include "tests/brokers_dhan/dhan_packets.h"
#include "tests/fakes/fake_ws_server.h"
#include "tests/fakes/test_ca.h"

namespace tarvine {
namespace {

using fakes::WsAction;

// The range constructor copies by length, so zero bytes inside a packet survive; a copy that
// stopped at the first zero would cut it short.
std::string bytes_of(const test::DhanPacket& p) {
  return std::string(p.bytes().begin(), p.bytes().end());
}

// What the feed sent on its three channels, in sending order within each. The order between
// channels is lost, so this can't show whether a tick came before a status.
struct Drained {
  std::vector<StreamStatus> statuses;
  std::vector<std::string> log;
  std::vector<LiveTick> ticks;
};

class DhanFeedOverWebSocket : public ::testing::Test {
 protected:
  // The order matters: the server's certificate comes from the CA, and the URL needs the port the
  // server got on starting. ca_ is declared before server_, so it also outlives it.
  void SetUp() override {
    auto ca = fakes::TestCa::create();
    ASSERT_TRUE(ca) << ca.error();
    ca_ = std::move(*ca);
    auto server = fakes::FakeWsServer::start_tls(*ca_);
    ASSERT_TRUE(server) << server.error();
    server_ = std::move(*server);
    endpoints_.feed_base = "wss://127.0.0.1:" + std::to_string(server_->port());
    endpoints_.extra_ca_file = ca_->ca_cert_file().string();
  }

  // Blocks until the feed coroutine ends, so each test must give it an end: a disconnect packet in
  // the script or a raised stop flag. The channels are emptied only afterwards and without
  // waiting.
  Drained run(DhanFeedIo io, StopFlag stop) {
    auto [tick_tx, tick_rx] = make_channel<LiveTick>();
    auto [status_tx, status_rx] = make_channel<StreamStatus>();
    auto [log_tx, log_rx] = make_channel<std::string>();
    BrokerCredentials credentials;
    credentials.api_key = "1100";
    credentials.access_token = "tok";
    WatchlistSymbol row;
    row.broker_token = "NSE_EQ:2885";
    row.amibroker_symbol = "RELIANCE";
    row.enabled = true;
    run_sync(run_dhan_feed_with(std::move(io), credentials, {row}, stop, tick_tx, status_tx, log_tx));
    Drained d;
    while (auto s = status_rx.try_recv()) d.statuses.push_back(std::move(*s));
    while (auto l = log_rx.try_recv()) d.log.push_back(std::move(*l));
    while (auto t = tick_rx.try_recv()) d.ticks.push_back(std::move(*t));
    return d;
  }

  std::unique_ptr<fakes::TestCa> ca_;
  std::unique_ptr<fakes::FakeWsServer> server_;
  DhanEndpoints endpoints_;
};

TEST_F(DhanFeedOverWebSocket, SubscribesStreamsAndStopsOnDisconnectPacket) {
  // The feed sends a single subscription frame, so waiting for 99 keeps the connection open after
  // the packets. It is then the disconnect packet, not a closed socket, that ends the run.
  server_->script({WsAction::await_frames(1),
                   WsAction::binary(bytes_of(test::dhan_full(1, 2885, 2500.5f, 10, 999, 0, 2490,
                                                             2480, 2510, 2470))),
                   WsAction::binary(bytes_of(test::DhanPacket(50, 10, 0, 0).u16(8, 805))),
                   WsAction::await_frames(99)});
  const auto out = run(dhan_feed_io(endpoints_), make_stop_flag());
  const std::string reason = "Dhan WebSocket server disconnect packet received (code 805)";
  EXPECT_EQ(out.statuses, (std::vector<StreamStatus>{StreamStatus::connecting(), StreamStatus::connected(),
                                                     StreamStatus::error(reason)}));
  ASSERT_EQ(out.ticks.size(), 1u);
  EXPECT_EQ(out.ticks[0].symbol, "RELIANCE");
  EXPECT_DOUBLE_EQ(out.ticks[0].last_price, 2500.5);
  EXPECT_EQ(out.log.back(), "[DhanHQ] " + reason);

  const auto connections = server_->connections();
  // A single connection shows that the feed does not reconnect after a disconnect packet.
  ASSERT_EQ(connections.size(), 1u);
  EXPECT_EQ(connections[0].target, "/?version=2&token=tok&clientId=1100&authType=2");
  ASSERT_EQ(connections[0].frames.size(), 1u);
  EXPECT_TRUE(connections[0].frames[0].text);
  EXPECT_EQ(connections[0].frames[0].data,
            R"({"InstrumentCount":1,"InstrumentList":[{"ExchangeSegment":"NSE_EQ","SecurityId":"2885"}],"RequestCode":21})");
}

TEST_F(DhanFeedOverWebSocket, SilentConnectionIsPingedAndKept) {
  // The server says nothing for a while but answers pings: the feed stays on it.
  server_->script({WsAction::await_frames(1), WsAction::await_pings(2),
                   WsAction::binary(bytes_of(test::DhanPacket(50, 10, 0, 0).u16(8, 801))),
                   WsAction::await_frames(99)});
  auto io = dhan_feed_io(endpoints_);
  // A short idle time makes the two awaited pings come within a fraction of a second.
  io.idle_timeout = std::chrono::milliseconds(100);
  const auto out = run(std::move(io), make_stop_flag());
  EXPECT_EQ(out.statuses.back(),
            StreamStatus::error("Dhan WebSocket server disconnect packet received (code 801)"));
  const auto connections = server_->connections();
  ASSERT_EQ(connections.size(), 1u);  // never reconnected
  // At least two, because a further ping may go out before the disconnect packet arrives.
  EXPECT_GE(connections[0].pings, 2u);
}

TEST_F(DhanFeedOverWebSocket, RefusedUpgradeIsAConnectionErrorWithoutTheToken) {
  server_->reject_with(403);
  auto stop = make_stop_flag();
  auto io = dhan_feed_io(endpoints_);
  // Stands in for the wait before a retry. It raises the same flag that run() hands to the feed,
  // so the feed stops after the refusal instead of trying again, and no real time passes.
  io.sleep = [stop](std::chrono::seconds) -> boost::asio::awaitable<void> {
    raise(stop);
    co_return;
  };
  const auto out = run(std::move(io), stop);
  ASSERT_GE(out.log.size(), 2u);
  EXPECT_EQ(out.log[1], "[DhanHQ] WebSocket connection error: HTTP error: 403 Forbidden");
  // The request target carries the token, so an error text that quoted the URL would leak it into
  // the log. The search also catches the word "token" itself.
  for (const auto& line : out.log) EXPECT_EQ(line.find("tok"), std::string::npos) << line;
  EXPECT_EQ(out.statuses.back(), StreamStatus::offline());
}

}  // namespace
}  // namespace tarvine
