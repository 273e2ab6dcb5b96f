// Every live stream against a peer that keeps the connection open but sends
// nothing and answers no ping, on virtual time: each read waits out its whole
// time-out on the peer's clock, so the test states after how long a stream
// gives the connection up (what it sends meanwhile, what it waits for) and
// checks that it then reconnects on its schedule.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/base/codec.h"
#include "core/brokers/aliceblue/noren_stream.h"
#include "core/brokers/dhan/feed.h"
#include "core/brokers/fyers/hsm_stream.h"
#include "core/brokers/kotak/sfeed_stream.h"
#include "core/brokers/mstock/quote_poller.h"
#include "core/brokers/upstox/feed.h"
#include "core/brokers/zerodha/kite_ticker.h"
#include "core/runtime/runtime.h"
#include "tests/fakes/silent_peer.h"

namespace tarvine {
namespace {

using boost::asio::awaitable;
using namespace std::chrono_literals;
using std::chrono::milliseconds;
using Connection = Result<std::unique_ptr<FeedConnection>>;

// Wall-clock time in seconds, which never moves during a run. Time passes only in VirtualClock, so
// a stream that measured its silence by this value would never give up.
constexpr std::int64_t kNow = 1'734'500'000;

WsMessage text(std::string data) { return {WsMessage::Kind::Text, std::move(data), 0, {}}; }

// What a stream did with its silent connection.
struct Outcome {
  // Empty when the stream never reached a reconnect wait, so test it before reading the value.
  std::optional<milliseconds> given_up_at;  // virtual time of the first reconnect wait
  fakes::SilentPeerRecord peer;
  std::vector<StreamStatus> statuses;
  std::vector<std::string> log;
};

// Runs one stream: its first connection is the silent peer (after
// `greeting`), the second attempt ends the test by raising the stop flag.
class SilentRun {
 public:
  // With no greeting, the peer is silent from the moment it is connected.
  explicit SilentRun(std::vector<WsMessage> greeting = {}) : greeting_(std::move(greeting)) {}

  // Drives the whole run: call one returns the silent peer, the stream gives it up and waits, and
  // call two ends the test. The stream therefore leaves through its ordinary handling of a failed
  // connect.
  awaitable<Connection> connect() {
    if (connects_++ > 0) {
      // The flag must be up before the failure is returned. Otherwise the stream would keep
      // retrying, and since the waits take no time it would spin without end.
      raise(stop);
      co_return fail("no more attempts");
    }
    // The peer advances the clock and writes its record into out.peer, so this object must outlive
    // the connection. Each broker function guarantees that by keeping its SilentRun local until
    // run() has returned.
    co_return std::unique_ptr<FeedConnection>(
        std::make_unique<fakes::SilentPeer>(clock, out.peer, greeting_));
  }
  void on_sleep() {
    // Only the first wait counts. A wait after the failed second attempt must not overwrite the
    // time at which the silent connection was dropped.
    if (!out.given_up_at) out.given_up_at = clock.elapsed;
  }
  // For streams that time their pings on a steady clock. It must be the same clock the peer
  // advances, or the ping timer and the read time-outs would disagree.
  std::chrono::steady_clock::time_point now() const { return clock.now(); }

  // Calls `start` once with the stop flag and the sending ends of three channels, drives the
  // returned coroutine to its end, then empties the status and log channels. Ticks are not
  // collected, as the peer sends none.
  template <class Start>
  Outcome run(Start start) {
    auto [tick_tx, tick_rx] = make_channel<LiveTick>();
    auto [status_tx, status_rx] = make_channel<StreamStatus>();
    auto [log_tx, log_rx] = make_channel<std::string>();
    // Blocks until the stream returns, which depends on connect() raising the stop flag. Draining
    // afterwards means no status or line can still be on its way.
    run_sync(start(stop, tick_tx, status_tx, log_tx));
    while (auto s = status_rx.try_recv()) out.statuses.push_back(std::move(*s));
    while (auto l = log_rx.try_recv()) out.log.push_back(std::move(*l));
    // `out` is a member, so without the move it would be copied. The move leaves it spent: use one
    // SilentRun for one run.
    return std::move(out);
  }

  StopFlag stop = make_stop_flag();
  fakes::VirtualClock clock;

 private:
  std::vector<WsMessage> greeting_;
  int connects_ = 0;
  Outcome out;
};

WatchlistSymbol row(std::string token, std::string host) {
  WatchlistSymbol r;
  r.broker_token = std::move(token);
  r.amibroker_symbol = std::move(host);
  r.enabled = true;
  return r;
}

// The pattern of all the broker functions here: fill the stream's io with fakes that refer to
// `run`, then hand the io over. The lambdas capture `run` by reference, which holds because
// run.run() returns only after the stream has ended.
Outcome dhan() {
  SilentRun run;
  DhanFeedIo io;
  io.feed_base = "wss://dhan.test";
  io.now = [] { return kNow; };
  io.connect = [&](std::string) { return run.connect(); };
  // The wait returns at once and leaves the clock alone, so the elapsed time consists of the
  // peer's read time-outs only.
  io.sleep = [&](std::chrono::seconds) -> awaitable<void> {
    run.on_sleep();
    co_return;
  };
  BrokerCredentials c;
  c.api_key = "1100";
  c.access_token = "tok";
  // `io` is captured by reference and moved from inside, so this lambda may be called only once.
  return run.run([&](StopFlag stop, auto ticks, auto statuses, auto log) {
    return run_dhan_feed_with(std::move(io), c, {}, stop, ticks, statuses, log);
  });
}

Outcome fyers() {
  SilentRun run;
  FyersHsmIo io;
  io.hsm_url = "wss://fyers.test/hsm/v1-5/prod";
  io.data_base = "https://fyers.test/data";
  io.now = [] { return kNow; };
  io.connect = [&](std::string) { return run.connect(); };
  io.symbol_tokens = [](HttpRequest) -> awaitable<FyersSymbolTokenReply> {
    co_return FyersSymbolTokenReply{true, std::nullopt};
  };
  io.sleep = [&](std::chrono::seconds) -> awaitable<void> {
    run.on_sleep();
    co_return;
  };
  BrokerCredentials c = default_broker_credentials(BrokerType::fyers);
  // Three parts joined by dots, as in a JWT. Only the middle one is built here, from JSON carrying
  // hsm_key; JWT parts are base64url without padding, hence the unpadded encoder.
  c.access_token = "eyJhbGciOiJIUzI1NiJ9." + base64url_encode_unpadded(R"({"hsm_key":"HK"})") + ".c2ln";
  return run.run([&](StopFlag stop, auto ticks, auto statuses, auto log) {
    return run_fyers_hsm_stream_with(std::move(io), c, {}, stop, ticks, statuses, log);
  });
}

Outcome upstox() {
  SilentRun run;
  UpstoxFeedIo io;
  io.v3_base = "https://upstox.test/v3";
  io.now = [] { return kNow; };
  // Returns the reply body as text, with the socket address nested under data. The connect below
  // ignores the address it is given, so nothing is looked up.
  io.authorize = [](std::string, std::string) -> awaitable<Result<std::string>> {
    co_return std::string(R"({"data":{"authorizedRedirectUri":"wss://upstox.test/feed"}})");
  };
  io.connect = [&](std::string) { return run.connect(); };
  io.sleep = [&](std::chrono::seconds) -> awaitable<void> {
    run.on_sleep();
    co_return;
  };
  BrokerCredentials c;
  c.access_token = "tok";
  return run.run([&](StopFlag stop, auto ticks, auto statuses, auto log) {
    return run_upstox_v3_stream_with(std::move(io), c, {}, stop, ticks, statuses, log);
  });
}

Outcome aliceblue() {
  SilentRun run({text(R"({"t":"ck","s":"OK"})")});
  NorenWsIo io;
  io.api_base = "https://alice.test";
  io.ws_url = "wss://alice.test/NorenWS/";
  io.now = [] { return kNow; };
  // The heartbeat is timed on this clock. Real steady time would barely move during the run, so
  // the 90 s bound could not be measured.
  io.steady_now = [&] { return run.now(); };
  io.connect = [&](std::string) { return run.connect(); };
  // Every request gets the same Ok reply, whichever address it goes to.
  io.http = [](HttpRequest) -> awaitable<Result<HttpResponse>> {
    HttpResponse reply;
    reply.status = 200;
    reply.body = R"({"stat":"Ok"})";
    co_return reply;
  };
  io.sleep = [&](std::chrono::seconds) -> awaitable<void> {
    run.on_sleep();
    co_return;
  };
  BrokerCredentials c;
  c.api_key = "AB123";
  c.access_token = "session";
  return run.run([&](StopFlag stop, auto ticks, auto statuses, auto log) {
    return run_noren_ws_stream_with(std::move(io), c, {}, stop, ticks, statuses, log);
  });
}

// `after_first_ping`: one frame arrives right after the first ping, the
// worst case for the ping timer.
Outcome kotak(bool after_first_ping) {
  // The first frame after connecting. The optional second one below is what moves the expected
  // time from 20 s to 40 s and the pings from one to two.
  std::vector<WsMessage> greeting{text(R"({"code":"1117","exchanges":[]})")};
  if (after_first_ping) greeting.push_back(text(R"({"type":"ack"})"));
  SilentRun run(std::move(greeting));
  KotakSFeedIo io;
  io.default_feed_url = "wss://kotak.test/apifeed";
  // This stream takes milliseconds. The product is about 1.7 trillion, which fits because kNow is
  // 64 bits wide.
  io.now_millis = [] { return kNow * 1000; };
  io.steady_now = [&] { return run.now(); };
  io.connect = [&](std::string, std::string) { return run.connect(); };
  io.sleep = [&](std::chrono::seconds, const StopFlag&) -> awaitable<void> {
    run.on_sleep();
    co_return;
  };
  BrokerCredentials c;
  c.ucc = "AB12C";
  c.session_sid = "sid";
  // Nothing connects to this address: the connect above ignores both of its arguments.
  c.proxy_url = "http://127.0.0.1:9";
  return run.run([&](StopFlag stop, auto ticks, auto statuses, auto log) {
    return run_kotak_sfeed_stream_with(std::move(io), c, {row("nse_cm:11536", "TCS")}, stop, ticks,
                                       statuses, log);
  });
}

Outcome kite() {
  SilentRun run;
  KiteTickerIo io;
  io.wss_url = "wss://kite.test";
  io.now = [] { return kNow; };
  io.connect = [&](std::string, std::string) { return run.connect(); };
  io.sleep = [&](std::chrono::seconds) -> awaitable<void> {
    run.on_sleep();
    co_return;
  };
  BrokerCredentials c;
  c.api_key = "key";
  c.access_token = "tok";
  return run.run([&](StopFlag stop, auto ticks, auto statuses, auto log) {
    return run_kite_ticker_stream_with(std::move(io), c, {}, stop, ticks, statuses, log);
  });
}

// Compares whole lines, so a log line that merely contains the text does not count.
bool contains(const std::vector<std::string>& all, std::string_view one) {
  return std::find(all.begin(), all.end(), one) != all.end();
}

TEST(SilentPeer, EveryStreamGivesItUpWithinItsBoundAndReconnects) {
  // One row per stream. `run` is a std::function so that plain functions and the two kotak lambdas
  // fit the same field.
  const struct Case {
    const char* broker;
    std::function<Outcome()> run;
    milliseconds given_up_at;      // after the last frame from the peer
    std::size_t pings;             // WebSocket pings sent meanwhile
    std::vector<std::string> sent_probes;  // broker messages sent with them
    std::string loss_line;         // logged when the stream gives up; empty: none
    StreamStatus reconnecting;
  } cases[] = {
      {"DhanHQ", dhan, 50s, 1, {}, "[DhanHQ] WebSocket read error: no data and no pong after a ping",
       StreamStatus::reconnecting("Retry 1 in 2s")},
      {"FYERS", fyers, 40s, 1, {"ping"}, "[FYERS] WebSocket error: no data and no pong after a ping",
       StreamStatus::reconnecting("Retry 1 in 2s")},
      {"Upstox", upstox, 40s, 1, {}, "", StreamStatus::reconnecting("Retry 1 in 2s")},
      {"AliceBlue", aliceblue, 90s, 1, {R"({"k":"","t":"h"})"},
       "[AliceBlue] NorenWS read error: no data and no pong after a ping",
       StreamStatus::reconnecting("Retry 1 in 2s")},
      {"Kotak Neo", [] { return kotak(false); }, 20s, 1, {}, "", StreamStatus::reconnecting("Retry in 2s")},
      {"Kotak Neo, a frame after the first ping", [] { return kotak(true); }, 40s, 2, {}, "",
       StreamStatus::reconnecting("Retry in 2s")},
      {"Zerodha", kite, 10s, 0, {}, "[Zerodha] WS read error: no message for 10 s",
       StreamStatus::reconnecting("Retry 1 in 2s")},
  };
  for (const Case& c : cases) {
    // Names the broker in a failure message. An ASSERT below leaves the whole test, so the brokers
    // after a failing one are not run.
    SCOPED_TRACE(c.broker);
    const Outcome out = c.run();
    ASSERT_TRUE(out.given_up_at.has_value());
    // Virtual time makes exact equality possible: DhanHQ must give up at 50 s, neither a read
    // earlier nor a read later.
    EXPECT_EQ(*out.given_up_at, c.given_up_at);
    EXPECT_EQ(out.peer.pings, c.pings);
    for (const auto& probe : c.sent_probes) {
      // Exactly one probe of each listed text. Other messages, such as a login or subscription,
      // are not judged here.
      EXPECT_EQ(std::count(out.peer.sent.begin(), out.peer.sent.end(), probe), 1) << probe;
    }
    if (!c.loss_line.empty()) {
      EXPECT_TRUE(contains(out.log, c.loss_line));
    }
    // Connected until given up, then the stream's Reconnecting and a new attempt.
    const auto connected = std::find(out.statuses.begin(), out.statuses.end(), StreamStatus::connected());
    ASSERT_NE(connected, out.statuses.end());
    // The three are Connected, Reconnecting and Connecting. This guards the two reads past
    // `connected` below.
    ASSERT_GE(out.statuses.end() - connected, 3);
    EXPECT_EQ(*(connected + 1), c.reconnecting);
    EXPECT_EQ(*(connected + 2), StreamStatus::connecting());
    // The raised stop flag must end the stream as Offline, not leave it in Reconnecting.
    EXPECT_EQ(out.statuses.back(), StreamStatus::offline());
  }
}

// mStock polls over REST: its dead connection is a request that never
// answers, ended by the client's time-out as a failed request. The poller
// stays Connected, pauses 1 s and asks again.
TEST(SilentPeer, MstockPollerCarriesOnAfterAHungRequest) {
  fakes::VirtualClock clock;
  auto stop = make_stop_flag();
  std::vector<milliseconds> sent_at;
  MstockPollerIo io;
  io.api_base = "https://mstock.test/openapi/typeb";
  io.now = [] { return kNow; };
  io.send = [&](HttpRequest) -> awaitable<Result<HttpResponse>> {
    // Recorded before the clock moves, so each entry is the time the request was sent, not the
    // time it ended.
    sent_at.push_back(clock.elapsed);
    if (sent_at.size() == 1) {  // hangs until the client gives up
      // Plays the client's part: the time-out passes on the virtual clock, then the request fails.
      clock.elapsed += kMstockQuoteTimeout;
      co_return fail("Timeout was reached");
    }
    // Raised before the reply is handed back, so the poller must still deliver this answer's tick
    // before it stops.
    raise(stop);
    HttpResponse reply;
    reply.status = 200;
    reply.body = R"({"data":{"fetched":[{"symbolToken":"2885","ltp":1412.5}]}})";
    co_return reply;
  };
  io.sleep = [&](std::chrono::seconds pause) -> awaitable<void> {
    // Unlike the stream waits above, this pause does move the clock, because the gap between the
    // requests is what is measured.
    clock.elapsed += pause;
    co_return;
  };
  auto [tick_tx, tick_rx] = make_channel<LiveTick>();
  auto [status_tx, status_rx] = make_channel<StreamStatus>();
  auto [log_tx, log_rx] = make_channel<std::string>();
  run_sync(run_mstock_quote_poller_with(std::move(io), {}, {row("NSE:2885", "RELIANCE")}, stop, tick_tx,
                                        status_tx, log_tx));
  // The first request goes out at 0 s, fails at 10 s, and the 1 s pause puts the second at 11 s.
  EXPECT_EQ(sent_at, (std::vector<milliseconds>{0s, 11s}));  // time-out plus the pause
  auto tick = tick_rx.try_recv();
  ASSERT_TRUE(tick.has_value());
  // The reply carries only the token 2885; the name comes from the watchlist row whose broker
  // token is NSE:2885.
  EXPECT_EQ(tick->symbol, "RELIANCE");
  std::vector<StreamStatus> statuses;
  while (auto s = status_rx.try_recv()) statuses.push_back(std::move(*s));
  // No Reconnecting in between: a failed poll does not change the status.
  EXPECT_EQ(statuses, (std::vector<StreamStatus>{StreamStatus::connected(), StreamStatus::offline()}));
  std::size_t lines = 0;
  while (log_rx.try_recv()) ++lines;
  EXPECT_EQ(lines, 1u);  // only the start line: a failed request is silent
}

}  // namespace
}  // namespace tarvine
