/*
 * Runs the whole Dhan feed loop on scripted connections, without a socket or a real wait.
 * run_feed() takes a list of attempts; its connect function pops one per call and either fails
 * with a text or returns a FakeConnection that plays its steps through read(). Sent texts, URLs
 * and delays go into a Recorder, while statuses, ticks and log lines are collected from the
 * channels at the end. A run ends when the feed gives up, a step or a sleep raises the stop flag,
 * or connect finds the script empty.
 */
#include "core/brokers/dhan/feed.h"

#include <gtest/gtest.h>

#include <deque>

#include <fmt/format.h>

#include "core/runtime/runtime.h"
#include "tests/brokers_dhan/dhan_packets.h"

namespace tarvine {
namespace {

using std::chrono::seconds;
using Kind = WsMessage::Kind;

// What one read() of the fake connection yields.
struct Step {
  std::optional<WsMessage> message;  // nullopt: a read error
  std::string error;
  // The default of -1 leaves the counter as it was. The counter is set to this value, not
  // increased by it.
  int pongs_after = -1;  // when >= 0, the pong counter after this step
  bool raise_stop = false;
};

Step of(Kind kind, std::string data = {}) {
  Step step;
  step.message = WsMessage{kind, std::move(data), 0, {}};
  return step;
}
// The message carries its bytes in a string, so zero bytes inside the packet are kept by the
// iterator pair.
Step binary(const std::vector<std::uint8_t>& bytes) {
  return of(Kind::Binary, std::string(bytes.begin(), bytes.end()));
}
Step read_error(std::string text) {
  Step step;
  step.error = std::move(text);
  return step;
}

struct Recorder {
  std::vector<std::string> urls;
  std::vector<std::string> sent;  // subscription texts, then "PING" for pings
  std::vector<int> sleeps;
};

// Plays the server side of one session. The feed sees sends, pings, reads and a pong counter, and
// the script decides what each read yields.
class FakeConnection : public DhanFeedConnection {
 public:
  FakeConnection(Recorder& rec, StopFlag stop, std::deque<Step> steps, int failing_send)
      : rec_(rec), stop_(std::move(stop)), steps_(std::move(steps)), failing_send_(failing_send) {}
  boost::asio::awaitable<Status> send_text(std::string text) override {
    rec_.sent.push_back(std::move(text));
    // Compared after the text is recorded, so the count starts at 1 and a failed send still
    // appears in sent. Pings count too, and -1 matches nothing.
    if (static_cast<int>(rec_.sent.size()) == failing_send_) co_return fail("broken pipe");
    co_return ok_status();
  }
  boost::asio::awaitable<Status> ping() override {
    rec_.sent.push_back("PING");
    co_return ok_status();
  }
  boost::asio::awaitable<Result<WsMessage>> read(std::chrono::milliseconds, const StopFlag&) override {
    // Once the steps are used up the server closes normally, so a session with no steps connects
    // and is closed at its first read.
    if (steps_.empty()) co_return WsMessage{Kind::Closed, {}, 1000, {}};
    Step step = std::move(steps_.front());
    steps_.pop_front();
    // The counter changes before the message is returned, so a feed that handles this message
    // already sees the new pong count.
    if (step.pongs_after >= 0) pongs_ = static_cast<std::uint64_t>(step.pongs_after);
    // Raised before the result is returned: the feed gets the message of this step with the stop
    // flag already up.
    if (step.raise_stop) raise(stop_);
    if (!step.message) co_return fail(step.error);
    co_return *step.message;
  }
  std::uint64_t pongs_received() const override { return pongs_; }

 private:
  // Belongs to the Outcome in run_feed(), which outlives the connection.
  Recorder& rec_;
  StopFlag stop_;
  std::deque<Step> steps_;
  int failing_send_;
  std::uint64_t pongs_ = 0;
};

// One connection attempt: refused with a text, or a session of read steps.
struct Attempt {
  // Not explicit, so that a test can list plain texts next to sessions, as in {"refused 1",
  // Attempt(...)}.
  Attempt(const char* refused_text) : refused(refused_text) {}
  Attempt(std::deque<Step> session, int failing = -1) : steps(std::move(session)), failing_send(failing) {}
  // Empty means that the connection is accepted, so a refusal needs a text that isn't empty.
  std::string refused;
  std::deque<Step> steps;
  int failing_send = -1;
};

struct Outcome {
  std::vector<StreamStatus> statuses;
  std::vector<std::string> log;
  std::vector<LiveTick> ticks;
  Recorder rec;
};

// Runs the feed until it ends by itself. stop_after_sleeps raises the stop flag during the sleep
// with that number, counted from 1; the default of -1 never matches.
Outcome run_feed(std::vector<Attempt> attempts, std::vector<WatchlistSymbol> watchlist = {},
                 int stop_after_sleeps = -1) {
  Outcome out;
  auto stop = make_stop_flag();
  auto [tick_tx, tick_rx] = make_channel<LiveTick>();
  auto [status_tx, status_rx] = make_channel<StreamStatus>();
  auto [log_tx, log_rx] = make_channel<std::string>();
  // Shared, so that attempts popped by one call are gone for the next, whichever copy of the
  // lambda is called.
  auto script = std::make_shared<std::deque<Attempt>>(attempts.begin(), attempts.end());

  DhanFeedIo io;
  // Used only to build the URL; the connect function below opens nothing.
  io.feed_base = "wss://127.0.0.1:1";
  io.now = [] { return std::int64_t{1734500000}; };
  io.connect = [&out, stop, script](std::string url)
      -> boost::asio::awaitable<Result<std::unique_ptr<DhanFeedConnection>>> {
    out.rec.urls.push_back(url);
    // The feed would retry for ever otherwise. The stop flag goes up before the failure is
    // returned, so the run ends Offline with no further sleep.
    if (script->empty()) {  // the script is over: end the feed
      raise(stop);
      co_return fail("no more attempts");
    }
    Attempt attempt = std::move(script->front());
    script->pop_front();
    if (!attempt.refused.empty()) co_return fail(attempt.refused);
    co_return std::unique_ptr<DhanFeedConnection>(
        std::make_unique<FakeConnection>(out.rec, stop, std::move(attempt.steps), attempt.failing_send));
  };
  io.sleep = [&out, stop, stop_after_sleeps](seconds d) -> boost::asio::awaitable<void> {
    out.rec.sleeps.push_back(static_cast<int>(d.count()));
    if (static_cast<int>(out.rec.sleeps.size()) == stop_after_sleeps) raise(stop);
    co_return;
  };

  BrokerCredentials credentials;
  // The spaces and the & check that the credentials are trimmed, and that the token is encoded in
  // the URL.
  credentials.api_key = " 1100123 ";
  credentials.access_token = " secret&token ";
  // Returns when the feed coroutine has finished, so the loops below can empty the channels
  // without waiting.
  run_sync(run_dhan_feed_with(std::move(io), credentials, std::move(watchlist), stop, tick_tx,
                              status_tx, log_tx));
  while (auto s = status_rx.try_recv()) out.statuses.push_back(std::move(*s));
  while (auto l = log_rx.try_recv()) out.log.push_back(std::move(*l));
  while (auto t = tick_rx.try_recv()) out.ticks.push_back(std::move(*t));
  return out;
}

StreamStatus retry(int n, int d) { return StreamStatus::reconnecting(fmt::format("Retry {} in {}s", n, d)); }
const StreamStatus kConnecting = StreamStatus::connecting();
const StreamStatus kConnected = StreamStatus::connected();

TEST(DhanFeed, RetryScheduleResetsAfterAGoodConnection) {
  // Two refusals wait 2 s and 5 s. The empty session connects and is closed, which starts the
  // schedule again at 2 s, and the next refusal waits 5 s. The fifth connect finds the script
  // empty and ends the run.
  const auto out = run_feed({"refused 1", "refused 2", Attempt(std::deque<Step>{}), "refused 3"});
  EXPECT_EQ(out.statuses,
            (std::vector<StreamStatus>{kConnecting, retry(1, 2), kConnecting, retry(2, 5),
                                       kConnecting, kConnected, retry(1, 2), kConnecting,
                                       retry(2, 5), kConnecting, StreamStatus::offline()}));
  EXPECT_EQ(out.rec.sleeps, (std::vector<int>{2, 5, 2, 5}));
  EXPECT_EQ(out.rec.urls.front(),
            "wss://127.0.0.1:1/?version=2&token=secret%26token&clientId=1100123&authType=2");
  // The watchlist is empty, yet one symbol is counted: the NIFTY fallback.
  EXPECT_EQ(out.log.at(0), "[DhanHQ] Connecting to Binary WebSocket v2 (Client: 1100123, Symbols: 1)...");
  EXPECT_EQ(out.log.at(1), "[DhanHQ] WebSocket connection error: refused 1");
}

TEST(DhanFeed, DelaysCapAtSixtySeconds) {
  const auto out = run_feed(std::vector<Attempt>(7, Attempt{"down"}));
  EXPECT_EQ(out.rec.sleeps, (std::vector<int>{2, 5, 10, 20, 30, 60, 60}));
  // Each refused attempt adds two statuses, Connecting and the retry, so retry n is at index 2n -
  // 1 and the seventh at 13.
  EXPECT_EQ(out.statuses[13], retry(7, 60));
}

TEST(DhanFeed, SubscribesThenStreamsTicksAndEndsOnDisconnectPacket) {
  WatchlistSymbol reliance;
  reliance.broker_token = "NSE_EQ:2885";
  reliance.amibroker_symbol = "RELIANCE";
  reliance.enabled = true;
  WatchlistSymbol nifty = reliance;
  nifty.broker_token = "IDX_I:13";
  nifty.amibroker_symbol = "NIFTY-I";
  // The steps mix in things the feed has to pass over: a text message and a packet with code 6
  // give no tick. Code 50 ends the feed, with its reason 805 read from offset 8, so the ticker
  // after it isn't delivered.
  const auto out = run_feed(
      {Attempt(
        {binary(test::dhan_ticker(1, 2885, 1234.5f).bytes()), of(Kind::Text),
         binary(test::DhanPacket(6, 16, 1, 2885).bytes()),
         binary(test::dhan_ticker(0, 13, 24000.0f).bytes()),
         binary(test::DhanPacket(50, 10, 0, 0).u16(8, 805).bytes()),
         binary(test::dhan_ticker(1, 2885, 1.0f).bytes())},
        /*failing=*/1)},
      {reliance, nifty});
  const std::string reason = "Dhan WebSocket server disconnect packet received (code 805)";
  EXPECT_EQ(out.statuses, (std::vector<StreamStatus>{kConnecting, kConnected, StreamStatus::error(reason)}));
  ASSERT_EQ(out.ticks.size(), 2u);
  EXPECT_EQ(out.ticks[0].symbol, "RELIANCE");
  // 1734500000 shown in Indian time, 5 h 30 min ahead of UTC.
  EXPECT_EQ(out.ticks[0].time, "11:03:20");
  EXPECT_EQ(out.ticks[1].symbol, "NIFTY-I");
  EXPECT_EQ(out.rec.urls.size(), 1u);  // no reconnect
  // The first send fails, yet the second batch is still sent and ticks still arrive: a failed
  // subscription is logged and doesn't drop the connection.
  ASSERT_EQ(out.rec.sent.size(), 2u);
  EXPECT_EQ(out.rec.sent[0],
            R"({"InstrumentCount":1,"InstrumentList":[{"ExchangeSegment":"IDX_I","SecurityId":"13"}],"RequestCode":17})");
  EXPECT_EQ(out.rec.sent[1],
            R"({"InstrumentCount":1,"InstrumentList":[{"ExchangeSegment":"NSE_EQ","SecurityId":"2885"}],"RequestCode":21})");
  EXPECT_EQ(out.log, (std::vector<std::string>{
                         "[DhanHQ] Connecting to Binary WebSocket v2 (Client: 1100123, Symbols: 2)...",
                         "[DhanHQ] WebSocket v2 connected. Subscribing in batches of 100 (RequestCode=21 Full Packet)...",
                         "[DhanHQ] Subscription send error: broken pipe",
                         "[DhanHQ] " + reason}));
}

TEST(DhanFeed, KeepAlivePingsASilentConnectionAndDropsAHalfOpenOne) {
  Step pong = of(Kind::Timeout);
  // The counter goes to 1 here and stays there, so one of the two pings gets an answer and the
  // other doesn't.
  pong.pongs_after = 1;
  const auto out = run_feed({Attempt({of(Kind::Timeout), pong, of(Kind::Timeout), of(Kind::Timeout)})});
  // Silence: ping; the pong came: ping again; then nothing at all: lost.
  EXPECT_EQ(std::count(out.rec.sent.begin(), out.rec.sent.end(), "PING"), 2);
  // This text sets the drop apart from a scripted close, which would log "closed by server"
  // instead.
  EXPECT_NE(std::find(out.log.begin(), out.log.end(),
                      "[DhanHQ] WebSocket read error: no data and no pong after a ping"),
            out.log.end());
  EXPECT_EQ(out.statuses.at(2), retry(1, 2));
}

TEST(DhanFeed, ReadErrorsAndClosesRetry) {
  // The error text holds the token in its encoded form, while the credentials hold it plain and
  // with spaces around it; the log has to mask it all the same.
  const auto out = run_feed({Attempt({read_error("connection reset for wss://x/?token=secret%26token")}),
                             Attempt({of(Kind::Closed)})});
  EXPECT_NE(std::find(out.log.begin(), out.log.end(),
                      "[DhanHQ] WebSocket read error: connection reset for wss://x/?token=***"),
            out.log.end());
  EXPECT_NE(std::find(out.log.begin(), out.log.end(), "[DhanHQ] WebSocket closed by server."),
            out.log.end());
  // Both sessions had connected before they failed, so each failure waits the first delay of 2 s
  // instead of moving on to 5 s.
  EXPECT_EQ(out.rec.sleeps, (std::vector<int>{2, 2}));
  for (const auto& line : out.log) EXPECT_EQ(line.find("secret"), std::string::npos) << line;
}

TEST(DhanFeed, StopFlagEndsTheFeedWithOffline) {
  // Raised while the stream sleeps before its next attempt: no further connect.
  auto out = run_feed({"down", "down"}, {}, /*stop_after_sleeps=*/1);
  // The second scripted attempt stays unused, and there is no second Connecting status: the flag
  // is checked after the sleep, before the next connect.
  EXPECT_EQ(out.statuses, (std::vector<StreamStatus>{kConnecting, retry(1, 2), StreamStatus::offline()}));
  EXPECT_EQ(out.rec.urls.size(), 1u);

  // Raised while connected: the read wait ends and the feed goes Offline.
  Step stopped = of(Kind::Stopped);
  stopped.raise_stop = true;
  out = run_feed({Attempt({stopped})});
  // A stop during a session goes straight to Offline, without a Reconnecting status.
  EXPECT_EQ(out.statuses, (std::vector<StreamStatus>{kConnecting, kConnected, StreamStatus::offline()}));

  Step tick_then_stop = binary(test::dhan_ticker(0, 13, 1.0f).bytes());
  tick_then_stop.raise_stop = true;
  out = run_feed({Attempt({tick_then_stop})});
  EXPECT_EQ(out.statuses.back(), StreamStatus::offline());
  // The tick that came in with the stop flag already raised is still delivered before the feed
  // ends.
  EXPECT_EQ(out.ticks.size(), 1u);
  EXPECT_EQ(out.ticks[0].symbol, "NIFTY-I");
}

}  // namespace
}  // namespace tarvine
