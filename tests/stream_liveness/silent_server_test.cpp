// Every live stream over real sockets against a server on 127.0.0.1 that
// keeps the connection open but falls silent and answers no ping, with the
// stream's bound shortened: the stream gives the connection up and
// reconnects. mStock's hung request is ended by the client's time-out.
// Nothing here waits for a bound to pass or asserts a duration.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "core/base/codec.h"
#include "core/brokers/aliceblue/noren_stream.h"
#include "core/brokers/dhan/feed_websocket.h"
#include "core/brokers/fyers/hsm_websocket.h"
#include "core/brokers/kotak/sfeed_stream.h"
#include "core/brokers/mstock/quote_poller.h"
#include "core/brokers/upstox/feed_websocket.h"
#include "core/brokers/zerodha/kite_ticker.h"
#include "core/runtime/runtime.h"
#include "tests/fakes/tls_fakes_test.h"

namespace tarvine {
namespace {

using boost::asio::awaitable;
using fakes::WsAction;
using namespace std::chrono_literals;

// Long enough for a loopback handshake, short enough to run out quickly. The Zerodha test spells
// this value out in its expected log line, so change both together.
constexpr auto kShortBound = 100ms;

struct Drained {
  std::vector<StreamStatus> statuses;
  std::vector<std::string> log;
  std::vector<LiveTick> ticks;
};

WatchlistSymbol row(std::string token, std::string host) {
  WatchlistSymbol r;
  r.broker_token = std::move(token);
  r.amibroker_symbol = std::move(host);
  r.enabled = true;
  return r;
}

// Scripts the fake TLS servers to fall silent, runs a stream against them with real sockets and
// collects what it reported. Each test takes the broker's ordinary io and replaces only the time
// bound and the reconnect wait, so the connection code under test is the real one.
class SilentServer : public fakes::TlsFakesTest {
 protected:
  void SetUp() override {
    TlsFakesTest::SetUp();
    // A fatal failure in the base ends only the base's SetUp, so any set-up added here must come
    // after this check.
    if (HasFatalFailure()) return;
  }

  // The authority that signed the fake servers' certificate. Each client is given it as an extra
  // CA, as no system store knows it.
  std::string ca_file() const { return ca_->ca_cert_file().string(); }

  // Every connection: the greeting, then silence.
  void silent_after(std::vector<std::string> greeting) {
    std::vector<WsAction> script;
    for (auto& text : greeting) script.push_back(WsAction::text(std::move(text)));
    // Must come last: it keeps the connection open without reading or answering, so the client has
    // to notice the silence itself.
    script.push_back(WsAction::silence());
    ws_->script(std::move(script));
  }

  // The reconnect wait: instant; the second one stops the stream.
  awaitable<void> sleep() {
    // The first wait lets the stream connect again, the second ends it, which gives exactly two
    // sessions. Without the flag the stream would reconnect for ever.
    if (++sleeps_ >= 2) raise(stop_);
    co_return;
  }

  // Unlike a direct call, this hands `start` only the channel ends; the tests' lambdas pass stop_
  // themselves. The results are read after run_sync returns, when the stream can send nothing
  // more.
  template <class Start>
  Drained run(Start start) {
    auto [tick_tx, tick_rx] = make_channel<LiveTick>();
    auto [status_tx, status_rx] = make_channel<StreamStatus>();
    auto [log_tx, log_rx] = make_channel<std::string>();
    run_sync(start(tick_tx, status_tx, log_tx));
    Drained d;
    while (auto s = status_rx.try_recv()) d.statuses.push_back(std::move(*s));
    while (auto l = log_rx.try_recv()) d.log.push_back(std::move(*l));
    while (auto t = tick_rx.try_recv()) d.ticks.push_back(std::move(*t));
    return d;
  }

  // Both silent connections were given up, each followed by a reconnect.
  void expect_two_silent_sessions(const Drained& d, const StreamStatus& reconnecting,
                                  const StreamStatus& second_reconnecting) {
    // The whole list is compared, so a missing or additional status fails too. The stream ends in
    // Offline because the second wait raised the stop flag.
    EXPECT_EQ(d.statuses, (std::vector<StreamStatus>{StreamStatus::connecting(), StreamStatus::connected(),
                                                     reconnecting, StreamStatus::connecting(),
                                                     StreamStatus::connected(), second_reconnecting,
                                                     StreamStatus::offline()}));
    // Once the client has dropped a connection, the server has counted all it sent.
    ASSERT_TRUE(ws_->wait_until([](const auto& all) {
      return all.size() == 2 && all[0].ended && all[1].ended;
    }));
    // Read only after both connections have ended; earlier, the count could still be growing.
    EXPECT_GT(ws_->connections()[0].ignored_bytes, 0u);  // the client's frames went unread
  }

  // GoogleTest builds a new fixture object for every test, so the flag and the counter start fresh
  // each time.
  StopFlag stop_ = make_stop_flag();
  int sleeps_ = 0;
};

// Expected after both sessions: a connection that succeeded starts the count again, so the second
// loss says Retry 1, not Retry 2.
const StreamStatus kRetry1 = StreamStatus::reconnecting("Retry 1 in 2s");

TEST_F(SilentServer, DhanHQ) {
  silent_after({});
  DhanEndpoints endpoints;
  endpoints.feed_base = "wss://127.0.0.1:" + std::to_string(ws_->port());
  endpoints.extra_ca_file = ca_file();
  // Real sockets, built from the endpoints. The fields replaced below must be set before the io is
  // moved into the stream.
  DhanFeedIo io = dhan_feed_io(endpoints);
  io.idle_timeout = kShortBound;
  io.sleep = [this](std::chrono::seconds) { return sleep(); };
  BrokerCredentials c;
  c.api_key = "1100";
  c.access_token = "tok";
  // `io` is moved out inside the lambda, so it may run only once; run() calls it once.
  const auto d = run([&](auto ticks, auto statuses, auto log) {
    return run_dhan_feed_with(std::move(io), c, {}, stop_, ticks, statuses, log);
  });
  expect_two_silent_sessions(d, kRetry1, kRetry1);
  // One line for each of the two sessions.
  EXPECT_EQ(std::count(d.log.begin(), d.log.end(),
                       "[DhanHQ] WebSocket read error: no data and no pong after a ping"),
            2);
}

TEST_F(SilentServer, Fyers) {
  silent_after({});
  FyersEndpoints endpoints;
  endpoints.hsm_url = ws_->url("/hsm/v1-5/prod");
  endpoints.data_base = http_->base_url() + "/data";  // unscripted: only the default topic
  endpoints.extra_ca_file = ca_file();
  FyersHsmIo io = fyers_hsm_io(endpoints);
  io.idle_timeout = kShortBound;
  io.sleep = [this](std::chrono::seconds) { return sleep(); };
  BrokerCredentials c = default_broker_credentials(BrokerType::fyers);
  // The stream reads its key from the token, so the middle part has to be real base64url JSON.
  c.access_token = "eyJhbGciOiJIUzI1NiJ9." + base64url_encode_unpadded(R"({"hsm_key":"HK"})") + ".c2ln";
  const auto d = run([&](auto ticks, auto statuses, auto log) {
    return run_fyers_hsm_stream_with(std::move(io), c, {}, stop_, ticks, statuses, log);
  });
  expect_two_silent_sessions(d, kRetry1, kRetry1);
  EXPECT_EQ(std::count(d.log.begin(), d.log.end(),
                       "[FYERS] WebSocket error: no data and no pong after a ping"),
            2);
}

TEST_F(SilentServer, Upstox) {
  silent_after({});
  fakes::ScriptedReply authorized;
  authorized.content_type = "application/json";
  // The raw strings end and begin with a quote, so the address lands between them as a JSON
  // string. It is put together at run time because the server's port is not fixed.
  authorized.body = R"({"data":{"authorizedRedirectUri":")" + ws_->url("/feed") + R"("}})";
  http_->script("GET", "/v3/feed/market-data-feed/authorize", authorized);
  UpstoxEndpoints endpoints;
  endpoints.v3_base = http_->base_url() + "/v3";
  endpoints.extra_ca_file = ca_file();
  UpstoxFeedIo io = upstox_feed_io(endpoints);
  io.idle_timeout = kShortBound;
  io.sleep = [this](std::chrono::seconds) { return sleep(); };
  BrokerCredentials c;
  c.access_token = "tok";
  const auto d = run([&](auto ticks, auto statuses, auto log) {
    return run_upstox_v3_stream_with(std::move(io), c, {}, stop_, ticks, statuses, log);
  });
  expect_two_silent_sessions(d, kRetry1, kRetry1);
}

TEST_F(SilentServer, AliceBlue) {
  // The server's answer to the login; the silence starts only after it.
  silent_after({R"({"t":"ck","s":"OK"})"});
  // The two session calls go over HTTP before the socket is opened, so both need a scripted reply.
  http_->script("POST", "/open-api/od/v1/profile/invalidateWsSess", {200, {}, "{}", "application/json"});
  http_->script("POST", "/open-api/od/v1/profile/createWsSess", {200, {}, R"({"stat":"Ok"})", "application/json"});
  AliceBlueEndpoints endpoints;
  endpoints.api_base = http_->base_url();
  endpoints.noren_ws_url = ws_->url("/NorenWS/");
  endpoints.extra_ca_file = ca_file();
  NorenWsIo io = noren_ws_io(endpoints);
  // This stream has no separate idle bound to shorten: its heartbeat interval sets the pace for
  // both the ping and giving up.
  io.heartbeat_interval = kShortBound;
  io.sleep = [this](std::chrono::seconds) { return sleep(); };
  BrokerCredentials c;
  c.api_key = "AB123";
  c.access_token = "session";
  const auto d = run([&](auto ticks, auto statuses, auto log) {
    return run_noren_ws_stream_with(std::move(io), c, {}, stop_, ticks, statuses, log);
  });
  expect_two_silent_sessions(d, kRetry1, kRetry1);
  EXPECT_EQ(std::count(d.log.begin(), d.log.end(),
                       "[AliceBlue] NorenWS read error: no data and no pong after a ping"),
            2);
}

TEST_F(SilentServer, KotakNeo) {
  silent_after({R"({"code":"1117","exchanges":[{"name":"nse_cm","divider":100}]})"});
  KotakEndpoints endpoints;
  endpoints.sfeed_url = ws_->url("/apifeed");
  endpoints.net.extra_ca_file = ca_file();
  // The credentials here carry no proxy address, so the client is told that it may connect
  // directly.
  endpoints.net.allow_direct = [] { return true; };
  KotakSFeedIo io = kotak_sfeed_io(endpoints);
  io.ping_interval = kShortBound;
  // The flag passed in is ignored, since sleep() raises the fixture's own stop_, the same one the
  // stream was given.
  io.sleep = [this](std::chrono::seconds, const StopFlag&) { return sleep(); };
  BrokerCredentials c;
  c.ucc = "AB12C";
  c.session_sid = "sid";
  const auto d = run([&](auto ticks, auto statuses, auto log) {
    return run_kotak_sfeed_stream_with(std::move(io), c, {row("nse_cm:11536", "TCS")}, stop_, ticks,
                                       statuses, log);
  });
  // Kotak's text has no attempt number, so kRetry1 does not fit here.
  expect_two_silent_sessions(d, StreamStatus::reconnecting("Retry in 2s"),
                             StreamStatus::reconnecting("Retry in 2s"));
}

TEST_F(SilentServer, Zerodha) {
  silent_after({});
  KiteEndpoints endpoints;
  endpoints.wss_url = "wss://127.0.0.1:" + std::to_string(ws_->port());
  endpoints.extra_ca_file = ca_file();
  KiteTickerIo io = kite_ticker_io(endpoints);
  io.idle_timeout = kShortBound;
  io.sleep = [this](std::chrono::seconds) { return sleep(); };
  BrokerCredentials c;
  c.api_key = "key";
  c.access_token = "tok";
  const auto d = run([&](auto ticks, auto statuses, auto log) {
    return run_kite_ticker_stream_with(std::move(io), c, {}, stop_, ticks, statuses, log);
  });
  expect_two_silent_sessions(d, kRetry1, kRetry1);
  // The line states the bound in use: 100 ms here, from kShortBound, where the default bound gives
  // 10 s.
  EXPECT_EQ(std::count(d.log.begin(), d.log.end(), "[Zerodha] WS read error: no message for 100 ms"), 2);
}

// A quote request that never gets its answer ends at the client's time-out
// (shortened to its 1 s minimum); the next cycle is served.
TEST_F(SilentServer, MstockHungRequest) {
  const std::string path = "/openapi/typeb/instruments/quote";
  fakes::ScriptedReply hung;
  hung.delay = std::chrono::hours(1);  // cut short when the server stops
  // Two replies for one path are used in the order they were scripted: the first request hangs,
  // the second is answered.
  http_->script("GET", path, hung);
  http_->script("GET", path, {200, {}, R"({"data":{"fetched":[{"symbolToken":"2885","ltp":"1412.5"}]}})",
                               "application/json"});
  MstockEndpoints endpoints;
  endpoints.api_base = http_->base_url() + "/openapi/typeb";
  endpoints.extra_ca_file = ca_file();
  // The client's own time-out, which ends the hung request in real time.
  MstockPollerIo io = mstock_poller_io(endpoints, 1s);
  // The first wait follows the failed request, the second follows the served one and stops the
  // poller, hence two requests below.
  io.sleep = [this](std::chrono::seconds) { return sleep(); };
  const auto d = run([&](auto ticks, auto statuses, auto log) {
    return run_mstock_quote_poller_with(std::move(io), {}, {row("NSE:2885", "RELIANCE")}, stop_, ticks,
                                        statuses, log);
  });
  EXPECT_EQ(http_->requests().size(), 2u);
  // The hung request yields no tick, so the single one must come from the second reply. Its price
  // is a JSON string here, where the virtual-time test sends a number.
  ASSERT_EQ(d.ticks.size(), 1u);
  EXPECT_EQ(d.ticks[0].symbol, "RELIANCE");
  EXPECT_EQ(d.statuses, (std::vector<StreamStatus>{StreamStatus::connected(), StreamStatus::offline()}));
  EXPECT_EQ(d.log.size(), 1u);  // the start line only
}

}  // namespace
}  // namespace tarvine
