// The stream's session logic over a scripted connection: no network.
#include "core/brokers/fyers/hsm_stream.h"

#include <gtest/gtest.h>

#include <deque>

#include "core/brokers/fyers/hsm_messages.h"
#include "core/runtime/runtime.h"
#include "tests/brokers_fyers/hsm_frames.h"

namespace tarvine {
namespace {

using Kind = WsMessage::Kind;
// Serves both as the clock for the token's expiry and as the time the ticks must carry.
constexpr std::int64_t kNow = 1734496200;

// What one read() call of the fake connection gives back: a message, or the error text when there
// is no message.
struct Step {
  std::optional<WsMessage> message;  // nullopt: a read error
  std::string error;
  // Raises the run's stop flag before the read returns, so the stream finds the flag up when it
  // handles the result.
  bool raise_stop = false;
};
Step msg(Kind kind, std::string data = {}) { return {WsMessage{kind, std::move(data), 0, {}}, {}, false}; }
Step binary(std::string data) { return msg(Kind::Binary, std::move(data)); }
Step read_error(std::string text) { return {std::nullopt, std::move(text), false}; }
// Imitates a stop during a read: the flag goes up and the read reports Stopped.
Step stop_now() { return {WsMessage{Kind::Stopped, {}, 0, {}}, {}, true}; }

struct Sent {
  bool text = false;
  std::string data;
  bool operator==(const Sent&) const = default;
};

// Collects what the stream did to the outside. A refused attempt adds a URL but no entry in sent,
// so the two lists can differ in length.
struct Recorder {
  std::vector<std::string> urls;
  std::vector<std::vector<Sent>> sent;  // per connection
  std::vector<int> sleeps;
  std::vector<HttpRequest> token_requests;
};

// Plays back a fixed list of read results and records what is sent. It holds the recorder by
// reference, so the recorder must outlive it.
class FakeConnection : public FyersHsmConnection {
 public:
  FakeConnection(Recorder& rec, StopFlag stop, std::deque<Step> steps)
      : rec_(rec), stop_(std::move(stop)), steps_(std::move(steps)) {
    // Each connection opens its own list, and the sends append to the last one. This relies on the
    // stream using one connection at a time.
    rec_.sent.emplace_back();
  }
  boost::asio::awaitable<Status> send_binary(std::string bytes) override {
    rec_.sent.back().push_back({false, std::move(bytes)});
    co_return ok_status();
  }
  boost::asio::awaitable<Status> send_text(std::string text) override {
    rec_.sent.back().push_back({true, std::move(text)});
    // The text is recorded and the send still fails, so a test that triggers a ping also proves
    // that the failure does not end the session.
    co_return fail("send failures are ignored");
  }
  boost::asio::awaitable<Result<WsMessage>> read(std::chrono::milliseconds, const StopFlag&) override {
    // A script that has run out reads as a normal close with code 1000, so a session ends even
    // without an explicit last step.
    if (steps_.empty()) co_return WsMessage{Kind::Closed, {}, 1000, {}};
    Step step = std::move(steps_.front());
    steps_.pop_front();
    if (step.raise_stop) raise(stop_);
    if (!step.message) co_return fail(step.error);
    co_return *step.message;
  }

 private:
  Recorder& rec_;
  StopFlag stop_;
  std::deque<Step> steps_;
};

// One connection attempt: refused with a text, or a session of read steps.
struct Attempt {
  // Both constructors are implicit on purpose of brevity: a list of attempts can hold plain
  // strings next to step lists.
  Attempt(const char* refused_text) : refused(refused_text) {}
  Attempt(std::deque<Step> session) : steps(std::move(session)) {}
  // An empty text marks a session, so a refusal needs a text that is not empty.
  std::string refused;
  std::deque<Step> steps;
};

struct Outcome {
  std::vector<StreamStatus> statuses;
  std::vector<std::string> log;
  std::vector<LiveTick> ticks;
  Recorder rec;
};

// The defaults give a token valid for another 3799 seconds, an empty watchlist, which leads to the
// Nifty 50 topic, and a token service whose client exists but whose request failed.
struct StreamSetup {
  std::string token = test::jwt(R"({"hsm_key":"HK","exp":1734499999})");
  std::vector<WatchlistSymbol> watchlist;
  FyersSymbolTokenReply token_reply{true, std::nullopt};
};

// Runs the stream to its end on the calling thread with connection, token service, clock and sleep
// all replaced, then returns everything it reported. The order of attempts is the order in which
// the stream connects.
Outcome run_stream(std::vector<Attempt> attempts, StreamSetup setup = {}) {
  Outcome out;
  auto stop = make_stop_flag();
  auto [tick_tx, tick_rx] = make_channel<LiveTick>();
  auto [status_tx, status_rx] = make_channel<StreamStatus>();
  auto [log_tx, log_rx] = make_channel<std::string>();
  // Shared ownership lets the connect callback be copied or moved while all copies still take
  // attempts from the same queue.
  auto script = std::make_shared<std::deque<Attempt>>(attempts.begin(), attempts.end());

  FyersHsmIo io;
  io.hsm_url = "wss://127.0.0.1:1/hsm/v1-5/prod";
  io.data_base = "https://127.0.0.1:1/data";
  io.now = [] { return kNow; };
  // The coroutine reads its captures through the closure, which lives in io and so must stay alive
  // while a connect is pending. The reference to out holds because run_sync returns before out
  // leaves scope.
  io.connect = [&out, stop, script](std::string url)
      -> boost::asio::awaitable<Result<std::unique_ptr<FyersHsmConnection>>> {
    out.rec.urls.push_back(url);
    // This extra attempt is what ends a run without a stop step. It leaves its own traces: one
    // more URL, a connecting status and a "no more attempts" log line.
    if (script->empty()) {  // the script is over: end the stream
      raise(stop);
      co_return fail("no more attempts");
    }
    Attempt attempt = std::move(script->front());
    script->pop_front();
    if (!attempt.refused.empty()) co_return fail(attempt.refused);
    co_return std::unique_ptr<FyersHsmConnection>(
        std::make_unique<FakeConnection>(out.rec, stop, std::move(attempt.steps)));
  };
  io.symbol_tokens = [&out, reply = setup.token_reply](
                         HttpRequest request) -> boost::asio::awaitable<FyersSymbolTokenReply> {
    out.rec.token_requests.push_back(std::move(request));
    co_return reply;
  };
  // Records the wait and finishes at once, so the tests can check long back-off times without
  // spending them.
  io.sleep = [&out](std::chrono::seconds d) -> boost::asio::awaitable<void> {
    out.rec.sleeps.push_back(static_cast<int>(d.count()));
    co_return;
  };
  BrokerCredentials credentials = default_broker_credentials(BrokerType::fyers);
  credentials.api_key = "APP-100";
  credentials.access_token = setup.token;
  // The channels are not read while the stream runs. Statuses, log lines and ticks queue up and
  // are drained below, in the order they were sent.
  run_sync(run_fyers_hsm_stream_with(std::move(io), credentials, setup.watchlist, stop, tick_tx,
                                     status_tx, log_tx));
  while (auto s = status_rx.try_recv()) out.statuses.push_back(std::move(*s));
  while (auto l = log_rx.try_recv()) out.log.push_back(std::move(*l));
  while (auto t = tick_rx.try_recv()) out.ticks.push_back(std::move(*t));
  return out;
}

WatchlistSymbol row(std::string token, std::string host) {
  WatchlistSymbol r;
  r.broker_token = std::move(token);
  r.amibroker_symbol = std::move(host);
  r.enabled = true;
  return r;
}

TEST(FyersHsmStream, UnusableTokenEndsWithErrorAndNoConnection) {
  StreamSetup setup;
  setup.token = "APP-100:not-a-jwt";
  // The empty script would still record a URL if the stream tried to connect, so the empty URL
  // list below is real evidence.
  const auto out = run_stream({}, setup);
  const std::string reason = "Invalid FYERS JWT format (expected 3 dot-separated segments)";
  // The error is the sole status: neither connecting before it nor offline after it.
  EXPECT_EQ(out.statuses, (std::vector<StreamStatus>{StreamStatus::error(reason)}));
  EXPECT_EQ(out.log, (std::vector<std::string>{"[FYERS] Token HSM key error: " + reason}));
  EXPECT_TRUE(out.rec.urls.empty());
  EXPECT_TRUE(out.rec.token_requests.empty());

  StreamSetup expired;
  expired.token = test::jwt(R"({"hsm_key":"HK","exp":1734496199})");
  EXPECT_EQ(run_stream({}, expired).statuses.back(),
            StreamStatus::error("FYERS access token is expired (exp < now)"));
}

TEST(FyersHsmStream, SubscribesAcknowledgesStreamsAndGoesOffline) {
  // Prices are integers scaled by the snapshot's precision: with multiplier 1 and precision 2,
  // 2400050 stands for 24000.50.
  const std::vector<std::int32_t> nifty = {2400050, 2390000, 0, 2410000, 2380000, 2395000};
  // The announced interval is 2, so every second data frame is acknowledged with its own message
  // number: 41 passes, 42 is acknowledged, 43 passes, 44 is acknowledged. The text message in
  // between does not count, while frame 44 counts although it holds no items.
  const auto out = run_stream({Attempt(std::deque<Step>{
      binary(test::auth_reply(2)),
      binary(test::data_frame(41, 1, {test::snapshot(5, "if|nse_cm|Nifty 50", nifty, 1, 2)})),
      binary(test::data_frame(42, 1, {test::last_price(5, 2400100)})),
      msg(Kind::Text, "pong"),
      binary(test::data_frame(43, 1, {test::last_price(5, 2400200)})),
      binary(test::data_frame(44, 0, {})),
      stop_now()})});

  // A stop ends in offline directly, with no reconnecting status in between.
  EXPECT_EQ(out.statuses, (std::vector<StreamStatus>{StreamStatus::connecting(), StreamStatus::connected(),
                                                     StreamStatus::offline()}));
  EXPECT_EQ(out.log, (std::vector<std::string>{"[FYERS] Connecting to HSM v1.5 WebSocket (1 HSM symbols)..."}));
  EXPECT_EQ(out.rec.urls, (std::vector<std::string>{"wss://127.0.0.1:1/hsm/v1-5/prod"}));

  const std::vector<std::string> topics = {"if|nse_cm|Nifty 50"};
  ASSERT_EQ(out.rec.sent.size(), 1u);
  // The order matters: authentication first, then the mode, then the subscription, all before the
  // first read result is handled.
  EXPECT_EQ(out.rec.sent[0],
            (std::vector<Sent>{{false, fyers_auth_request("HK")},
                               {false, fyers_full_mode_request(11)},
                               {false, fyers_subscribe_request(topics, 11)},
                               {false, fyers_ack_request(42)},
                               {false, fyers_ack_request(44)}}));

  // One tick comes from the snapshot and one from each of the two price updates. The updates carry
  // just an id and a price, so ticker, symbol and scale come from the earlier snapshot.
  ASSERT_EQ(out.ticks.size(), 3u);
  EXPECT_EQ(out.ticks[0].broker_key, "NSE:NIFTY50-INDEX");
  EXPECT_EQ(out.ticks[0].symbol, "NIFTY-I");  // the default when no row is enabled
  EXPECT_EQ(out.ticks[0].source, "fyers_hsm_v3");
  EXPECT_DOUBLE_EQ(out.ticks[0].last_price, 24000.50);
  EXPECT_DOUBLE_EQ(out.ticks[2].last_price, 24002.00);
  EXPECT_EQ(out.ticks[2].time_secs, kNow);

  // The symbol-token request went once, with the bare token.
  ASSERT_EQ(out.rec.token_requests.size(), 1u);
  EXPECT_EQ(out.rec.token_requests[0].url, "https://127.0.0.1:1/data/symbol-token");
  EXPECT_EQ(out.rec.token_requests[0].body, R"({"symbols":["NSE:NIFTY50-INDEX"]})");
}

TEST(FyersHsmStream, NoAcknowledgementsWithoutAnInterval) {
  // An interval of 0 switches acknowledgements off and also removes the message number from the
  // data frames. The snapshot here lists a single value, which is enough for a tick.
  const auto out = run_stream({Attempt(std::deque<Step>{
      binary(test::auth_reply(0)),
      binary(test::unnumbered_data_frame(1, {test::snapshot(5, "if|nse_cm|Nifty 50", {2400050}, 1, 2)})),
      binary(test::unnumbered_data_frame(1, {test::last_price(5, 2400100)})), stop_now()})});
  ASSERT_EQ(out.rec.sent.size(), 1u);
  EXPECT_EQ(out.rec.sent[0].size(), 3u);  // auth, mode, one subscribe
  // Such frames have no message number: their items are still read.
  ASSERT_EQ(out.ticks.size(), 2u);
  EXPECT_DOUBLE_EQ(out.ticks[1].last_price, 24001.00);
}

TEST(FyersHsmStream, ReconnectScheduleAndItsTexts) {
  // A successful connection resets the retry count. The two refusals wait 2 and 5 seconds, the
  // closed session and the read error each start again at 2, and the refusal after them is retry 2
  // with 5 seconds.
  const auto out = run_stream({"refused", "refused",
                               Attempt(std::deque<Step>{msg(Kind::Timeout)}),  // then closed
                               Attempt(std::deque<Step>{read_error("boom")}), "refused"});
  EXPECT_EQ(out.statuses,
            (std::vector<StreamStatus>{
                StreamStatus::connecting(), StreamStatus::reconnecting("Retry 1 in 2s"),
                StreamStatus::connecting(), StreamStatus::reconnecting("Retry 2 in 5s"),
                StreamStatus::connecting(), StreamStatus::connected(),
                StreamStatus::reconnecting("Retry 1 in 2s"),
                StreamStatus::connecting(), StreamStatus::connected(),
                StreamStatus::reconnecting("Retry 1 in 2s"),
                StreamStatus::connecting(), StreamStatus::reconnecting("Retry 2 in 5s"),
                StreamStatus::connecting(),  // the script ends: stop raised during this attempt
                StreamStatus::offline()}));
  // Five waits for six attempts: the sixth raises the stop flag, and the stream ends without
  // sleeping again.
  EXPECT_EQ(out.rec.sleeps, (std::vector<int>{2, 5, 2, 2, 5}));
  const std::vector<std::string> expected_log = {
      "[FYERS] Connecting to HSM v1.5 WebSocket (1 HSM symbols)...",
      "[FYERS] HSM WebSocket connect failed: refused",
      "[FYERS] Connecting to HSM v1.5 WebSocket (1 HSM symbols)...",
      "[FYERS] HSM WebSocket connect failed: refused",
      "[FYERS] Connecting to HSM v1.5 WebSocket (1 HSM symbols)...",
      "[FYERS] HSM WebSocket closed.",
      "[FYERS] Connecting to HSM v1.5 WebSocket (1 HSM symbols)...",
      "[FYERS] WebSocket error: boom",
      "[FYERS] Connecting to HSM v1.5 WebSocket (1 HSM symbols)...",
      "[FYERS] HSM WebSocket connect failed: refused",
      "[FYERS] Connecting to HSM v1.5 WebSocket (1 HSM symbols)...",
      "[FYERS] HSM WebSocket connect failed: no more attempts"};
  EXPECT_EQ(out.log, expected_log);
  // The idle read sent the text "ping" on the third connection; the topics were resolved once.
  ASSERT_EQ(out.rec.sent.size(), 2u);
  // Index 0 is the third attempt, because the two refused ones never opened a connection. The
  // ping's send fails in the fake, yet the log shows an ordinary close and no error.
  EXPECT_EQ(out.rec.sent[0].back(), (Sent{true, "ping"}));
  EXPECT_EQ(out.rec.token_requests.size(), 1u);
}

TEST(FyersHsmStream, SeventhFailureWaitsSixtySeconds) {
  std::vector<Attempt> attempts(7, Attempt("refused"));
  const auto out = run_stream(attempts);
  // The wait reaches 60 seconds at the sixth failure and stays there. The eighth attempt finds the
  // script empty and stops the stream, so there is no eighth wait.
  EXPECT_EQ(out.rec.sleeps, (std::vector<int>{2, 5, 10, 20, 30, 60, 60}));
  EXPECT_NE(std::find(out.statuses.begin(), out.statuses.end(), StreamStatus::reconnecting("Retry 7 in 60s")),
            out.statuses.end());
}

TEST(FyersHsmStream, TopicsFromTheSymbolTokenReply) {
  struct Case {
    bool client_built;
    const char* body;  // nullptr: the request failed
    std::vector<std::string> topics;
  };
  // The watchlist is the same for each row, and just the token service's answer changes. An error
  // reply has the same effect as a failed request, and a good reply adds the share's topic to the
  // index topic.
  const Case cases[] = {
      // No client: only the Nifty 50 topic, whatever the list holds.
      {false, nullptr, {"if|nse_cm|Nifty 50"}},
      // A failed request: the index topics of the list.
      {true, nullptr, {"if|nse_cm|Nifty Bank"}},
      {true, R"({"s":"error"})", {"if|nse_cm|Nifty Bank"}},
      {true, R"({"s":"ok","validSymbol":{"NSE:SBIN-EQ":"10100000003045","NSE:NIFTYBANK-INDEX":"10100000026009"}})",
       {"if|nse_cm|Nifty Bank", "sf|nse_cm|3045"}},
  };
  for (const auto& c : cases) {
    StreamSetup setup;
    setup.watchlist = {row("IDX_I:25", "BANKNIFTY-I"), row("NSE:SBIN-EQ", "SBIN")};
    setup.token_reply.client_built = c.client_built;
    // Leaving the body unset is how a failed request looks to the stream.
    if (c.body) setup.token_reply.body = c.body;
    const auto out = run_stream({Attempt(std::deque<Step>{stop_now()})}, setup);
    ASSERT_EQ(out.rec.sent.size(), 1u);
    ASSERT_EQ(out.rec.sent[0].size(), 3u);
    // Entry 2 is the subscription, after authentication and mode. The bytes depend on the order of
    // the topics, so this also fixes that order.
    EXPECT_EQ(out.rec.sent[0][2].data, fyers_subscribe_request(c.topics, 11));
    EXPECT_EQ(out.log[0], "[FYERS] Connecting to HSM v1.5 WebSocket (" + std::to_string(c.topics.size()) +
                              " HSM symbols)...");
    ASSERT_EQ(out.rec.token_requests.size(), 1u);
    // The request is recorded in the case without a client too, because the fake reports the
    // missing client in its reply.
    EXPECT_EQ(out.rec.token_requests[0].body, R"({"symbols":["NSE:NIFTYBANK-INDEX","NSE:SBIN-EQ"]})");
  }
}

TEST(FyersHsmStream, TwoHundredFiftyTopicsGoInThreeRequests) {
  std::string valid = "{";
  StreamSetup setup;
  for (int i = 0; i < 250; ++i) {
    // Codes run from 3000 to 3249. Behind the ten characters 1010000000, the first becomes the
    // topic sf|nse_cm|3000.
    const std::string code = std::to_string(3000 + i);
    setup.watchlist.push_back(row("NSE:S" + code + "-EQ", "S" + code));
    valid += (i ? "," : "") + std::string("\"NSE:S") + code + "-EQ\":\"1010000000" + code + "\"";
  }
  valid += "}";
  setup.token_reply = {true, R"({"s":"ok","validSymbol":)" + valid + "}"};
  const auto out = run_stream({Attempt(std::deque<Step>{stop_now()})}, setup);
  ASSERT_EQ(out.rec.sent.size(), 1u);
  // Authentication and mode, then subscriptions of 100, 100 and 50 topics.
  ASSERT_EQ(out.rec.sent[0].size(), 2u + 3u);
  EXPECT_EQ(out.log[0], "[FYERS] Connecting to HSM v1.5 WebSocket (250 HSM symbols)...");
}

TEST(FyersHsmStream, StopBeforeTheFirstAttemptIsOfflineAtOnce) {
  // The stop flag raised while resolving topics: no connection is tried.
  Outcome out;
  auto stop = make_stop_flag();
  auto [tick_tx, tick_rx] = make_channel<LiveTick>();
  auto [status_tx, status_rx] = make_channel<StreamStatus>();
  auto [log_tx, log_rx] = make_channel<std::string>();
  FyersHsmIo io;
  // The clock is still needed, since the token is examined before the topics are resolved.
  io.now = [] { return kNow; };
  int connects = 0;
  io.connect = [&connects](std::string) -> boost::asio::awaitable<Result<std::unique_ptr<FyersHsmConnection>>> {
    ++connects;
    co_return fail("unexpected");
  };
  // Raising the flag here places the stop after the token check and before the first connection.
  io.symbol_tokens = [stop](HttpRequest) -> boost::asio::awaitable<FyersSymbolTokenReply> {
    raise(stop);
    co_return FyersSymbolTokenReply{};
  };
  io.sleep = [](std::chrono::seconds) -> boost::asio::awaitable<void> { co_return; };
  BrokerCredentials credentials = default_broker_credentials(BrokerType::fyers);
  credentials.access_token = test::jwt(R"({"hsm_key":"HK"})");
  run_sync(run_fyers_hsm_stream_with(std::move(io), credentials, {}, stop, tick_tx, status_tx, log_tx));
  EXPECT_EQ(connects, 0);
  // Offline must be the first status, so connecting was never reported, and the next check shows
  // that nothing follows it.
  EXPECT_EQ(status_rx.try_recv(), StreamStatus::offline());
  EXPECT_FALSE(status_rx.try_recv());
}

TEST(FyersHsmStream, ErrorTextsNeverCarryTheTokenOrKey) {
  StreamSetup setup;
  setup.token = test::jwt(R"({"hsm_key":"SECRETKEY"})");
  // Puts the token inside a URL query and the key in plain text after it, so one message covers
  // both places.
  const std::string leaking = "failed at wss://h/x?token=" + setup.token + " key SECRETKEY";
  std::vector<Attempt> attempts;
  attempts.emplace_back(leaking.c_str());
  attempts.emplace_back(std::deque<Step>{read_error("read " + setup.token)});
  const auto out = run_stream(attempts, setup);
  // The two scripted attempts give four lines, a connecting line and a failure each, which makes
  // indexes 1 and 3 below valid.
  ASSERT_GE(out.log.size(), 4u);
  for (const auto& line : out.log) {
    EXPECT_EQ(line.find(setup.token), std::string::npos) << line;
    EXPECT_EQ(line.find("SECRETKEY"), std::string::npos) << line;
  }
  // The URL loses its whole query, while the key outside the URL is replaced by asterisks.
  EXPECT_EQ(out.log[1], "[FYERS] HSM WebSocket connect failed: failed at wss://h/x key ***");
  EXPECT_EQ(out.log[3], "[FYERS] WebSocket error: read ***");
}

}  // namespace
}  // namespace tarvine
