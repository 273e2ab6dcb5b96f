// The stream over a real TLS WebSocket and HTTPS against the fakes on 127.0.0.1.
#include "core/brokers/fyers/hsm_websocket.h"

#include <gtest/gtest.h>

#include "core/brokers/fyers/hsm_messages.h"
#include "core/runtime/runtime.h"
#include "tests/brokers_fyers/hsm_frames.h"
#include "tests/fakes/tls_fakes_test.h"

namespace tarvine {
namespace {

using fakes::WsAction;

// Everything one run reported, taken from the channels after the stream had ended.
struct Drained {
  std::vector<StreamStatus> statuses;
  std::vector<std::string> log;
  std::vector<LiveTick> ticks;
};

// Runs the stream with its real network code against local TLS servers. Each test scripts the
// servers first, calls run() once and then compares the stream's reports with what the servers
// received.
class FyersHsmOverWebSocket : public fakes::TlsFakesTest {
 protected:
  void SetUp() override {
    TlsFakesTest::SetUp();
    // A fatal failure in the base set-up only returns from that function. Without this check the
    // lines below would go on to use servers that may not exist.
    if (HasFatalFailure()) return;
    endpoints_.hsm_url = ws_->url("/hsm/v1-5/prod");
    endpoints_.data_base = http_->base_url() + "/data";
    // Lets the client accept the certificates of the local servers, which are signed by the test's
    // own authority.
    endpoints_.extra_ca_file = ca_->ca_cert_file().string();
    // There is no exp in this token, so it does not expire under the real clock used here.
    token_ = test::jwt(R"({"hsm_key":"HSMKEY-1"})");
  }

  // The stream with its real io, but a sleep that raises the stop flag.
  Drained run(std::vector<WatchlistSymbol> watchlist, std::string token) {
    auto stop = make_stop_flag();
    auto io = fyers_hsm_io(endpoints_);
    io.sleep = [stop](std::chrono::seconds) -> boost::asio::awaitable<void> {
      // The first back-off therefore ends the run, which limits a test to one connection attempt.
      raise(stop);
      co_return;
    };
    auto [tick_tx, tick_rx] = make_channel<LiveTick>();
    auto [status_tx, status_rx] = make_channel<StreamStatus>();
    auto [log_tx, log_rx] = make_channel<std::string>();
    BrokerCredentials credentials = default_broker_credentials(BrokerType::fyers);
    credentials.api_key = "APP-100";
    // The app id is put in front here, so the tests can check that it is gone from the
    // Authorization header.
    credentials.access_token = "APP-100:" + token;
    run_sync(run_fyers_hsm_stream_with(std::move(io), credentials, std::move(watchlist), stop,
                                       tick_tx, status_tx, log_tx));
    Drained d;
    while (auto s = status_rx.try_recv()) d.statuses.push_back(std::move(*s));
    while (auto l = log_rx.try_recv()) d.log.push_back(std::move(*l));
    while (auto t = tick_rx.try_recv()) d.ticks.push_back(std::move(*t));
    return d;
  }

  FyersEndpoints endpoints_;
  std::string token_;
};

TEST_F(FyersHsmOverWebSocket, ResolvesSubscribesStreamsAndReconnectsAfterClose) {
  http_->script("POST", "/data/symbol-token",
                {200, {}, R"({"s":"ok","validSymbol":{"NSE:SBIN-EQ":"10100000003045"}})", "application/json"});
  // The waits tie the script to the stream's progress. Three frames are authentication, mode and
  // subscription; the fourth is the acknowledgement of frame 7. Closing without waiting for it
  // could end the connection before the acknowledgement arrives.
  ws_->script({WsAction::await_frames(3), WsAction::binary(test::auth_reply(1)),
               WsAction::binary(test::data_frame(
                   7, 1, {test::snapshot(2, "sf|nse_cm|3045", test::values_with_ltp(80025), 1, 2)})),
               WsAction::await_frames(4), WsAction::close()});
  WatchlistSymbol row;
  row.broker_token = "NSE:SBIN-EQ";
  row.amibroker_symbol = "SBIN";
  row.enabled = true;
  const auto out = run({row}, token_);

  // The close leads to a reconnecting status, and the stop raised during that wait turns it into
  // offline with no second connecting.
  EXPECT_EQ(out.statuses, (std::vector<StreamStatus>{StreamStatus::connecting(), StreamStatus::connected(),
                                                     StreamStatus::reconnecting("Retry 1 in 2s"),
                                                     StreamStatus::offline()}));
  ASSERT_EQ(out.ticks.size(), 1u);
  EXPECT_EQ(out.ticks[0].broker_key, "NSE:SBIN-EQ");
  EXPECT_EQ(out.ticks[0].symbol, "SBIN");
  // The snapshot's first value is 80025 with precision 2, and its other 20 values are marked as
  // absent.
  EXPECT_DOUBLE_EQ(out.ticks[0].last_price, 800.25);
  EXPECT_EQ(out.log, (std::vector<std::string>{"[FYERS] Connecting to HSM v1.5 WebSocket (1 HSM symbols)...",
                                               "[FYERS] HSM WebSocket closed."}));

  const auto requests = http_->requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].header("Authorization"), token_);  // no app id in front
  EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
  EXPECT_EQ(requests[0].body, R"({"symbols":["NSE:SBIN-EQ"]})");

  const auto connections = ws_->connections();
  ASSERT_EQ(connections.size(), 1u);
  EXPECT_EQ(connections[0].target, "/hsm/v1-5/prod");
  const std::vector<std::string> topics = {"sf|nse_cm|3045"};
  ASSERT_EQ(connections[0].frames.size(), 4u);
  EXPECT_EQ(connections[0].frames[0].data, fyers_auth_request("HSMKEY-1"));
  EXPECT_EQ(connections[0].frames[1].data, fyers_full_mode_request(11));
  EXPECT_EQ(connections[0].frames[2].data, fyers_subscribe_request(topics, 11));
  EXPECT_EQ(connections[0].frames[3].data, fyers_ack_request(7));  // interval 1: every data frame
  // The stream's only text message is the ping after an idle read, and this session has no idle
  // read.
  for (const auto& frame : connections[0].frames) EXPECT_FALSE(frame.text);
}

TEST_F(FyersHsmOverWebSocket, RefusedUpgradeAndMissingTokenService) {
  // No symbol-token route (404): the index default stands; the refused upgrade is logged.
  ws_->reject_with(403);
  // With an empty watchlist the one topic is the Nifty 50 default, so the stream still tries to
  // connect without a token reply.
  const auto out = run({}, token_);
  ASSERT_GE(out.log.size(), 2u);
  EXPECT_EQ(out.log[1], "[FYERS] HSM WebSocket connect failed: HTTP error: 403 Forbidden");
  EXPECT_EQ(out.statuses.back(), StreamStatus::offline());
  for (const auto& line : out.log) EXPECT_EQ(line.find(token_), std::string::npos) << line;
}

TEST_F(FyersHsmOverWebSocket, NoHttpClientLeavesOnlyTheNiftyTopic) {
  // An unreadable CA file: neither the token client nor the socket can be built.
  endpoints_.extra_ca_file = (ca_->dir() / "missing.pem").string();
  WatchlistSymbol bank;
  bank.broker_token = "IDX_I:25";
  bank.amibroker_symbol = "BANKNIFTY-I";
  bank.enabled = true;
  WatchlistSymbol nifty = bank;
  nifty.broker_token = "IDX_I:13";
  nifty.amibroker_symbol = "NIFTY-I";
  const auto out = run({bank, nifty}, token_);
  ASSERT_FALSE(out.log.empty());
  // Two index rows are enabled, yet one symbol is counted. Without a client the list's index
  // topics are not used, unlike after a failed request, where both would remain.
  EXPECT_EQ(out.log[0], "[FYERS] Connecting to HSM v1.5 WebSocket (1 HSM symbols)...");
  EXPECT_TRUE(http_->requests().empty());
  EXPECT_EQ(out.statuses.back(), StreamStatus::offline());
}

TEST_F(FyersHsmOverWebSocket, TokenWithoutKeyNeverConnects) {
  // The payload is valid JSON without the key, so the run ends at the token check, before either
  // server is contacted.
  const auto out = run({}, test::jwt(R"({"sub":"x"})"));
  EXPECT_EQ(out.statuses,
            (std::vector<StreamStatus>{StreamStatus::error("'hsm_key' field missing in FYERS JWT payload")}));
  EXPECT_EQ(out.log,
            (std::vector<std::string>{"[FYERS] Token HSM key error: 'hsm_key' field missing in FYERS JWT payload"}));
  EXPECT_TRUE(ws_->connections().empty());
  EXPECT_TRUE(http_->requests().empty());
}

TEST_F(FyersHsmOverWebSocket, DefaultEntryPointUsesTheGivenEndpoints) {
  // The six-input entry with the endpoints: the stop flag raised before it
  // starts ends it with Offline after the topic look-up, without a connection.
  auto stop = make_stop_flag();
  raise(stop);
  auto [tick_tx, tick_rx] = make_channel<LiveTick>();
  auto [status_tx, status_rx] = make_channel<StreamStatus>();
  auto [log_tx, log_rx] = make_channel<std::string>();
  BrokerCredentials credentials = default_broker_credentials(BrokerType::fyers);
  credentials.access_token = token_;
  // Passes the endpoints to the public entry, which builds its own io. No sleep is replaced here,
  // so the raised flag is what ends the call.
  run_sync(run_fyers_hsm_stream(credentials, {}, stop, tick_tx, status_tx, log_tx, endpoints_));
  EXPECT_EQ(status_rx.try_recv(), StreamStatus::offline());
  // The look-up runs although the flag is already up; the stop takes effect before the connection.
  EXPECT_EQ(http_->requests().size(), 1u);
  EXPECT_TRUE(ws_->connections().empty());
}

}  // namespace
}  // namespace tarvine
