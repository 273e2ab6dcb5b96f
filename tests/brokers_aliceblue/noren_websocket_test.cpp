// The NorenWS stream over a real TLS WebSocket against the fake server on
// 127.0.0.1, with the session renewed over REST against the fake HTTP server.
#include "core/brokers/aliceblue/noren_stream.h"

#include <gtest/gtest.h>

#include "core/brokers/aliceblue/noren_messages.h"
#include "core/runtime/runtime.h"
#include "tests/fakes/tls_fakes_test.h"

namespace tarvine {
namespace {

using fakes::WsAction;
using Kind = StreamStatus::Kind;

// What one run leaves behind, read from the channels after the stream has ended; sleeps is filled
// during the run, one entry for each reconnect wait in seconds.
struct Drained {
  std::vector<StreamStatus> statuses;
  std::vector<std::string> log;
  std::vector<LiveTick> ticks;
  std::vector<int> sleeps;
};

// Points the stream at the two fakes and runs it to its end. A test scripts the REST replies and
// the WebSocket actions first, then calls run() and compares the statuses, ticks and log with what
// the fakes recorded.
class NorenOverWebSocket : public fakes::TlsFakesTest {
 protected:
  void SetUp() override {
    TlsFakesTest::SetUp();
    // A fatal assertion in the base SetUp returns from that function alone, so without this check
    // the lines below would go on to use fakes that may not exist.
    if (HasFatalFailure()) return;
    endpoints_.api_base = http_->base_url();
    endpoints_.noren_ws_url = ws_->url("/NorenWS/");
    // The fakes speak TLS under a test CA, which the client has to be told about before it can
    // accept their certificates.
    endpoints_.extra_ca_file = ca_->ca_cert_file().string();
  }

  // Replies of one route queue up on the fake: script each route once per test.
  void script_session(int create_status, std::string create_body) {
    // Session renewal makes two calls, invalidate and then create. The first gets a plain 200
    // here; a test varies the status and body of the second.
    http_->script("POST", "/open-api/od/v1/profile/invalidateWsSess", {200, {}, "{}", "application/json"});
    http_->script("POST", "/open-api/od/v1/profile/createWsSess",
                  {create_status, {}, std::move(create_body), "application/json"});
  }

  // Runs the stream; the first reconnect wait raises the stop flag.
  Drained run() {
    auto stop = make_stop_flag();
    Drained d;
    NorenWsIo io = noren_ws_io(endpoints_);
    // Replaces the real wait: it notes the delay, raises the stop flag and returns at once. A
    // retry therefore shows up as one Reconnecting status followed by Offline, and the test
    // neither loops nor waits.
    io.sleep = [&](std::chrono::seconds delay) -> boost::asio::awaitable<void> {
      d.sleeps.push_back(static_cast<int>(delay.count()));
      raise(stop);
      co_return;
    };
    BrokerCredentials credentials;
    credentials.broker_type = BrokerType::aliceblue;
    credentials.api_key = "AB123";
    credentials.access_token = "sekret-session";
    WatchlistSymbol row;
    // The feed identifies this row as NSE and 2885, while ticks are expected under the row's own
    // symbol, RELIANCE.
    row.broker_token = "NSE|2885";
    row.amibroker_symbol = "RELIANCE";
    row.enabled = true;
    auto [tick_tx, tick_rx] = make_channel<LiveTick>();
    auto [status_tx, status_rx] = make_channel<StreamStatus>();
    auto [log_tx, log_rx] = make_channel<std::string>();
    // Blocks until the stream coroutine finishes, so the references the sleep lambda holds to stop
    // and d stay valid, and the try_recv loops below find everything already queued.
    run_sync(run_noren_ws_stream_with(std::move(io), credentials, {row}, stop, tick_tx, status_tx,
                                      log_tx));
    while (auto s = status_rx.try_recv()) d.statuses.push_back(std::move(*s));
    while (auto l = log_rx.try_recv()) d.log.push_back(std::move(*l));
    while (auto t = tick_rx.try_recv()) d.ticks.push_back(std::move(*t));
    // Runs for every test that calls run(): no log line may contain the start of the access token.
    for (const auto& line : d.log) EXPECT_EQ(line.find("sekret"), std::string::npos) << line;
    return d;
  }

  AliceBlueEndpoints endpoints_;
};

TEST_F(NorenOverWebSocket, RenewsTheSessionAuthenticatesSubscribesAndTicks) {
  script_session(200, R"({"stat":"Ok"})");
  // The ck reply is held back until the authentication frame has arrived, and the tick until two
  // frames have, so the exchange follows a fixed order. The close at the end is what leads to the
  // reconnect wait.
  ws_->script({WsAction::await_frames(1), WsAction::text(R"({"t":"ck","s":"OK","uid":"AB123_API"})"),
               WsAction::await_frames(2),
               WsAction::text(R"({"t":"tk","e":"NSE","tk":"2885","lp":"2950.50","v":"7"})"),
               WsAction::close()});
  const Drained d = run();
  EXPECT_EQ(d.statuses, (std::vector<StreamStatus>{StreamStatus::connecting(), StreamStatus::connected(),
                                                   StreamStatus::reconnecting("Retry 1 in 2s"),
                                                   StreamStatus::offline()}));
  ASSERT_EQ(d.ticks.size(), 1u);
  EXPECT_EQ(d.ticks[0].symbol, "RELIANCE");
  // Price and volume come as JSON strings, "2950.50" and "7", and have to arrive as numbers.
  EXPECT_EQ(d.ticks[0].last_price, 2950.5);
  EXPECT_EQ(d.ticks[0].volume, 7u);
  EXPECT_EQ(d.ticks[0].source, "aliceblue_norenws");

  const auto connections = ws_->connections();
  ASSERT_EQ(connections.size(), 1u);
  EXPECT_EQ(connections[0].target, "/NorenWS/");
  // Fatal, because the next two checks index the frames; more than two are accepted.
  ASSERT_GE(connections[0].frames.size(), 2u);
  EXPECT_EQ(connections[0].frames[0].data, noren_auth_message("AB123", "sekret-session"));
  // The watchlist holds NSE|2885 alone, yet NSE|26000 is subscribed as well, joined to it by '#'.
  EXPECT_EQ(connections[0].frames[1].data, R"({"k":"NSE|2885#NSE|26000","t":"t"})");

  const auto requests = http_->requests();
  // Exactly one renewal for the single connection, with the old session invalidated before the new
  // one is created.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].path, "/open-api/od/v1/profile/invalidateWsSess");
  EXPECT_EQ(requests[1].path, "/open-api/od/v1/profile/createWsSess");
  for (const auto& r : requests) {
    EXPECT_EQ(r.header("Authorization"), "Bearer sekret-session");
    EXPECT_EQ(r.header("Content-Type"), "application/json");
    EXPECT_EQ(r.body, R"({"source":"API","userId":"AB123"})");
  }
  EXPECT_NE(std::find(d.log.begin(), d.log.end(), "[AliceBlue] NorenWS connection closed by server."),
            d.log.end());
}

TEST_F(NorenOverWebSocket, RejectedHandshakeEndsWithItsText) {
  script_session(200, R"({"result":{}})");
  // After the refusal the server waits instead of closing, so the stream has to end because of the
  // ck text and not because of a close.
  ws_->script({WsAction::await_frames(1), WsAction::text(R"({"t":"ck","s":"Not_Ok"})"),
               WsAction::wait(std::chrono::milliseconds(200))});
  const Drained d = run();
  const std::string reason = R"(NorenWS rejected handshake: {"t":"ck","s":"Not_Ok"})";
  EXPECT_EQ(d.statuses, (std::vector<StreamStatus>{StreamStatus::connecting(),
                                                   StreamStatus::error(reason)}));
  EXPECT_EQ(d.log.back(), "[AliceBlue] " + reason);
  // No wait was recorded, so the stop flag was not raised by the sleep either: a refused handshake
  // ends the stream without a retry.
  EXPECT_TRUE(d.sleeps.empty());
}

TEST_F(NorenOverWebSocket, SessionExpiryEndsTheStream) {
  script_session(401, "{}");
  const Drained expired = run();
  EXPECT_EQ(expired.statuses,
            (std::vector<StreamStatus>{StreamStatus::connecting(),
                                       StreamStatus::error("AliceBlue session expired on createWsSess (HTTP 401)")}));
  // A 401 from createWsSess is final, and it comes before the WebSocket is opened.
  EXPECT_TRUE(ws_->connections().empty());
}

TEST_F(NorenOverWebSocket, RefusedUpgradeIsRetried) {
  // A third shape of 200 body, after {"stat":"Ok"} and {"result":{}} above; the stream goes on to
  // the WebSocket with each of them.
  script_session(200, R"({"wsSess":"x"})");
  ws_->reject_with(403);
  const Drained refused = run();
  // Three statuses and no Connected among them: the 403 refuses the upgrade itself. Unlike the 401
  // on the session call, it counts as a failure worth retrying.
  ASSERT_EQ(refused.statuses.size(), 3u);
  EXPECT_EQ(refused.statuses[1], StreamStatus::reconnecting("Retry 1 in 2s"));
  EXPECT_EQ(refused.statuses[2], StreamStatus::offline());
  bool logged = false;
  for (const auto& line : refused.log) {
    // Checks the prefix and the HTTP status, leaving the wording between them open.
    logged = logged || (line.starts_with("[AliceBlue] NorenWS connect error: ") &&
                        line.find("403") != std::string::npos);
  }
  EXPECT_TRUE(logged);
}

}  // namespace
}  // namespace tarvine
