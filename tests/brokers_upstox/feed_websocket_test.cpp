// The V3 stream over the real HTTP and TLS WebSocket clients, against the
// fake servers on 127.0.0.1; only the sleep is a stand-in.
#include "core/brokers/upstox/feed_websocket.h"

#include <gtest/gtest.h>

#include <thread>

#include "core/runtime/runtime.h"
#include "tests/brokers_upstox/pb.h"
#include "tests/fakes/tls_fakes_test.h"

namespace tarvine {
namespace {

using fakes::WsAction;
using namespace std::chrono_literals;

// The fake HTTP server's reply is scripted under this path, which has to match what the client
// appends to v3_base.
constexpr const char* kAuthorizePath = "/v3/feed/market-data-feed/authorize";
// The token and the code are distinctive strings so that run() can search every log line for them.
constexpr const char* kToken = "sekret-token-42";
constexpr const char* kCode = "one-time-code-77";

// What one run left in its three channels, each list in the order it was sent.
struct Drained {
  std::vector<StreamStatus> statuses;
  std::vector<std::string> log;
  std::vector<LiveTick> ticks;
};

WatchlistSymbol row(std::string token, std::string host, bool enabled = true) {
  WatchlistSymbol r;
  r.broker_token = std::move(token);
  r.amibroker_symbol = std::move(host);
  r.enabled = enabled;
  return r;
}

// Runs the whole stream against two fakes: the HTTP server answers the authorize request with an
// address, and the WebSocket server plays the feed at that address. A test scripts both, picks
// when to stop through io_stopping_at() or its own thread, then calls run(), which returns after
// the stream has ended.
class UpstoxStreamOverWebSocket : public fakes::TlsFakesTest {
 protected:
  UpstoxStreamOverWebSocket() : fakes::TlsFakesTest(false) {}

  void SetUp() override {
    TlsFakesTest::SetUp();
    // A fatal failure in the base SetUp only returns from that function, so it is checked here
    // before the fakes are used.
    if (HasFatalFailure()) return;
    endpoints_.v3_base = http_->base_url() + "/v3";
    // The fake's own CA is given to the client so that the TLS handshake with the local server can
    // be verified.
    endpoints_.extra_ca_file = ca_->ca_cert_file().string();
  }

  // The body carries the address whatever the status, which lets a test pair an error status with
  // a usable address.
  void authorize_with(std::string url, int status = 200) {
    fakes::ScriptedReply reply;
    reply.status = status;
    reply.content_type = "application/json";
    reply.body = R"({"status":"success","data":{"authorizedRedirectUri":")" + url + R"("}})";
    http_->script("GET", kAuthorizePath, reply);
  }
  std::string feed_url() const { return ws_->url(std::string("/feed?code=") + kCode); }

  // The sleep records each delay and raises the stop flag at the n-th call.
  UpstoxFeedIo io_stopping_at(std::size_t n) {
    // The endpoints are handed over here, so a test that changes endpoints_ must do so before this
    // call.
    auto io = upstox_feed_io(endpoints_);
    // The clock stands still, so a tick stamped with the local time has a known value.
    io.now = [] { return std::int64_t{1'766'030'000}; };
    // The delay is noted but not waited for, which lets a full retry schedule run at once. With n
    // = 2 the first sleep returns normally and the second raises the flag, so the stream ends
    // instead of connecting a third time.
    io.sleep = [this, n](std::chrono::seconds delay) -> boost::asio::awaitable<void> {
      sleeps_.push_back(static_cast<int>(delay.count()));
      if (sleeps_.size() >= n) raise(stop_);
      co_return;
    };
    return io;
  }

  Drained run(UpstoxFeedIo io, std::vector<WatchlistSymbol> rows) {
    auto [tick_tx, tick_rx] = make_channel<LiveTick>();
    auto [status_tx, status_rx] = make_channel<StreamStatus>();
    auto [log_tx, log_rx] = make_channel<std::string>();
    BrokerCredentials credentials;
    credentials.broker_type = BrokerType::upstox;
    // The spaces and the newline around the token are deliberate: the Authorization header is
    // later expected without them.
    credentials.access_token = std::string("  ") + kToken + "\n";
    // Blocks until the stream coroutine finishes, so something must raise the stop flag or the
    // test would hang.
    run_sync(run_upstox_v3_stream_with(std::move(io), credentials, std::move(rows), stop_, tick_tx,
                                       status_tx, log_tx));
    // The stream has returned by now, so taking only what is already queued gives the complete
    // output.
    Drained d;
    while (auto s = status_rx.try_recv()) d.statuses.push_back(std::move(*s));
    while (auto l = log_rx.try_recv()) d.log.push_back(std::move(*l));
    while (auto t = tick_rx.try_recv()) d.ticks.push_back(std::move(*t));
    // These checks apply to every test that calls run(): a log line must not reveal the access
    // token or the one-time code, and it must begin with the broker's prefix.
    for (const auto& line : d.log) {
      EXPECT_EQ(line.find(kToken), std::string::npos) << line;
      EXPECT_EQ(line.find(kCode), std::string::npos) << line;
      EXPECT_EQ(line.rfind("[Upstox] ", 0), 0u) << line;
    }
    return d;
  }

  UpstoxEndpoints endpoints_;
  StopFlag stop_ = make_stop_flag();
  // Requested delays in seconds. The length also serves as the call counter for io_stopping_at().
  std::vector<int> sleeps_;
};

TEST_F(UpstoxStreamOverWebSocket, SubscribesStreamsTicksAndReconnectsAfterClose) {
  authorize_with(feed_url());
  // The feed spells its key with a colon although the subscription uses a pipe. The tick must
  // still find its host, and its broker_key keeps the feed's spelling.
  const std::string binary =
      test::Pb().message(2, test::entry("NSE_EQ:INE002A01018", test::ltpc_feed(2500.5, 2490))).str();
  // Each connection waits for the subscription frame before it sends anything. The first delivers
  // a binary and a text message and the second a binary one, which makes the three ticks expected
  // below.
  ws_->script_each({
      {WsAction::await_frames(1), WsAction::binary(binary),
       WsAction::text(R"({"feeds":{"NSE_INDEX|Nifty 50":{"ltp":24001.5}}})"), WsAction::close()},
      {WsAction::await_frames(1), WsAction::binary(binary), WsAction::close()},
  });
  // Four rows give two instruments: the disabled one is left out, and the two spellings of the
  // RELIANCE key count once.
  const auto out = run(io_stopping_at(2), {row("NSE_EQ:INE002A01018", "RELIANCE"),
                                           row("NIFTY", "NIFTY-I"), row("SBIN", "SBIN", false),
                                           row("NSE_EQ|INE002A01018", "RELIANCE")});

  const auto retry = StreamStatus::reconnecting("Retry 1 in 2s");  // the counter restarts on connect
  EXPECT_EQ(out.statuses, (std::vector<StreamStatus>{StreamStatus::connecting(), StreamStatus::connected(),
                                                     retry, StreamStatus::connecting(),
                                                     StreamStatus::connected(), retry,
                                                     StreamStatus::offline()}));
  EXPECT_EQ(sleeps_, (std::vector<int>{2, 2}));
  // The size is asserted because the lines below index into the ticks.
  ASSERT_EQ(out.ticks.size(), 3u);
  EXPECT_EQ(out.ticks[0].symbol, "RELIANCE");
  EXPECT_EQ(out.ticks[0].broker_key, "NSE_EQ:INE002A01018");
  EXPECT_DOUBLE_EQ(out.ticks[0].last_price, 2500.5);
  EXPECT_DOUBLE_EQ(out.ticks[0].close, 2490);
  EXPECT_EQ(out.ticks[1].symbol, "NIFTY-I");
  EXPECT_DOUBLE_EQ(out.ticks[1].last_price, 24001.5);
  // The JSON message carries no time, so the tick gets the fixed value of io.now.
  EXPECT_EQ(out.ticks[1].time_secs, 1'766'030'000);

  EXPECT_EQ(out.log, (std::vector<std::string>{
                         "[Upstox] Fetching dynamic V3 authorized WebSocket URL...",
                         "[Upstox] Connected to V3 Feeder. Subscribing to 2 instruments...",
                         "[Upstox] Fetching dynamic V3 authorized WebSocket URL...",
                         "[Upstox] Connected to V3 Feeder. Subscribing to 2 instruments..."}));

  const auto connections = ws_->connections();
  ASSERT_EQ(connections.size(), 2u);
  for (const auto& c : connections) {
    EXPECT_EQ(c.target, std::string("/feed?code=") + kCode);
    EXPECT_EQ(c.header("Authorization"), "");  // the feed gets no token
    ASSERT_EQ(c.frames.size(), 1u);
    // The subscription is JSON text but goes out in a binary frame.
    EXPECT_FALSE(c.frames[0].text);
    EXPECT_EQ(c.frames[0].data,
              R"({"data":{"instrumentKeys":["NSE_EQ|INE002A01018","NSE_INDEX|Nifty 50"],"mode":"full"},"guid":"tarvine-amibroker-v3","method":"sub"})");
  }
  const auto requests = http_->requests();
  ASSERT_EQ(requests.size(), 2u);  // a fresh authorize per connection
  for (const auto& r : requests) {
    EXPECT_EQ(r.method, "GET");
    EXPECT_EQ(r.path, kAuthorizePath);
    EXPECT_EQ(r.header("Authorization"), std::string("Bearer ") + kToken);
    EXPECT_EQ(r.header("Accept"), "application/json");
  }
}

TEST_F(UpstoxStreamOverWebSocket, RejectedTokenRetriesOnTheScheduleUntilStopped) {
  fakes::ScriptedReply rejected;
  rejected.status = 401;
  rejected.content_type = "application/json";
  rejected.body = R"({"status":"error","errors":[{"message":"Invalid token used to access API"}]})";
  // This one scripted reply serves all seven attempts.
  http_->script("GET", kAuthorizePath, rejected);
  const auto out = run(io_stopping_at(7), {});

  // The delay grows to 60 seconds and stays there, as the sixth and seventh entries show. No
  // connection succeeds in between, so the counter is not reset.
  EXPECT_EQ(sleeps_, (std::vector<int>{2, 5, 10, 20, 30, 60, 60}));
  std::vector<StreamStatus> want;
  // Each attempt adds a pair of statuses. For i = 2 the second reads "Retry 3 in 10s".
  for (int i = 0; i < 7; ++i) {
    want.push_back(StreamStatus::connecting());
    want.push_back(StreamStatus::reconnecting(
        "Retry " + std::to_string(i + 1) + " in " + std::to_string(sleeps_[static_cast<std::size_t>(i)]) + "s"));
  }
  want.push_back(StreamStatus::offline());
  EXPECT_EQ(out.statuses, want);
  // Two lines per attempt, fetching and failing, over seven attempts.
  ASSERT_EQ(out.log.size(), 14u);
  EXPECT_EQ(out.log[1], "[Upstox] Could not authorize V3 WebSocket URL \xE2\x80\x94 check Access Token.");
  EXPECT_TRUE(ws_->connections().empty());
}

TEST_F(UpstoxStreamOverWebSocket, ErrorStatusWithAnAddressConnectsAndRefusedUpgradeIsLogged) {
  authorize_with(feed_url(), 500);  // the status is not examined
  // Authorization succeeds here and the upgrade is what fails, so the connected status must not
  // appear.
  ws_->reject_with(403);
  const auto out = run(io_stopping_at(1), {});
  ASSERT_EQ(out.log.size(), 2u);
  EXPECT_EQ(out.log[1], "[Upstox] V3 WebSocket connect error: HTTP error: 403 Forbidden");
  EXPECT_EQ(out.statuses, (std::vector<StreamStatus>{StreamStatus::connecting(),
                                                     StreamStatus::reconnecting("Retry 1 in 2s"),
                                                     StreamStatus::offline()}));
}

TEST_F(UpstoxStreamOverWebSocket, UnreachableAuthorizeHostIsAnAuthorizeFailure) {
  // Nothing is expected to listen on port 1, so no HTTP reply arrives. The stream reports this
  // just like a refused token.
  endpoints_.v3_base = "http://127.0.0.1:1/v3";
  const auto out = run(io_stopping_at(1), {});
  ASSERT_EQ(out.log.size(), 2u);
  EXPECT_EQ(out.log[1], "[Upstox] Could not authorize V3 WebSocket URL \xE2\x80\x94 check Access Token.");
}

TEST_F(UpstoxStreamOverWebSocket, QuietFeedIsPingedAndStopEndsAConnectedStream) {
  authorize_with(feed_url());
  // The client sends a single frame, so waiting for 99 keeps the connection open and silent.
  ws_->script({WsAction::await_frames(1), WsAction::await_frames(99)});
  // The limit is set far out of reach so that only the thread below can stop the run.
  auto io = io_stopping_at(100);
  io.idle_timeout = 100ms;
  // run() blocks this thread, so the flag has to be raised from another one. Waiting for two pings
  // shows that the connection outlives more than one idle period.
  std::thread stopper([this] {
    ws_->wait_until([](const auto& c) { return !c.empty() && c[0].pings >= 2; });
    raise(stop_);
  });
  const auto out = run(std::move(io), {row("NIFTY", "NIFTY-I")});
  stopper.join();
  EXPECT_EQ(out.statuses, (std::vector<StreamStatus>{StreamStatus::connecting(), StreamStatus::connected(),
                                                     StreamStatus::offline()}));
  // Stopping a connected stream ends it directly, with no retry delay.
  EXPECT_TRUE(sleeps_.empty());
  ASSERT_EQ(ws_->connections().size(), 1u);
  EXPECT_GE(ws_->connections()[0].pings, 2u);
}

TEST_F(UpstoxStreamOverWebSocket, RaisedFlagBeforeTheStartOnlySaysOffline) {
  // With the flag already up, the stream must finish before its first authorize request and before
  // it reports connecting.
  raise(stop_);
  const auto out = run(io_stopping_at(1), {});
  EXPECT_EQ(out.statuses, (std::vector<StreamStatus>{StreamStatus::offline()}));
  EXPECT_TRUE(out.log.empty());
  EXPECT_TRUE(http_->requests().empty());
}

}  // namespace
}  // namespace tarvine
