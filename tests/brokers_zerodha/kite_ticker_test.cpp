// The KiteTicker session over a scripted connection: statuses, reconnects,
// subscriptions and log lines, with the sleep injected.
#include "core/brokers/zerodha/kite_ticker.h"

#include <deque>
#include <variant>

#include <gtest/gtest.h>

#include "core/runtime/runtime.h"
#include "tests/brokers_zerodha/kite_packets.h"

namespace tarvine {
namespace {

using Kind = StreamStatus::Kind;
using Messages = std::vector<Result<WsMessage>>;
// One connection attempt: its failure text, or the messages the connection yields.
using Attempt = std::variant<std::string, Messages>;

WsMessage message(WsMessage::Kind kind, std::string data = {}) {
  WsMessage m;
  m.kind = kind;
  m.data = std::move(data);
  return m;
}

// What one scripted session did, gathered so that tests can compare whole sequences, including
// what must not happen.
struct Recorded {
  std::vector<std::string> urls;
  std::vector<std::string> proxies;
  std::vector<std::vector<std::string>> sent;  // per connection
  std::vector<int> sleeps;
  std::vector<StreamStatus> statuses;
  std::vector<std::string> log;
  std::vector<LiveTick> ticks;
};

// Plays back a list of messages in place of a socket. When the list runs out it raises the stop
// flag, which is how a script ends the session without a timer.
class ScriptedConnection final : public KiteFeedConnection {
 public:
  // The reference points into the outer list of sent texts. A later connection grows that list and
  // may move its elements, so it holds just until the next connect.
  ScriptedConnection(Messages messages, std::vector<std::string>& sent, StopFlag stop)
      : messages_(messages.begin(), messages.end()), sent_(sent), stop_(std::move(stop)) {}
  boost::asio::awaitable<Status> send_text(std::string text) override {
    sent_.push_back(std::move(text));
    co_return ok_status();
  }
  // The timeout and the flag are ignored, since a scripted message is ready at once.
  boost::asio::awaitable<Result<WsMessage>> read(std::chrono::milliseconds,
                                                 const StopFlag&) override {
    if (messages_.empty()) {  // the script is over: the user stops the feed
      raise(stop_);
      co_return message(WsMessage::Kind::Stopped);
    }
    // The entries are results, so a scripted failure comes out as a read error.
    auto next = std::move(messages_.front());
    messages_.pop_front();
    co_return next;
  }

 private:
  std::deque<Result<WsMessage>> messages_;
  std::vector<std::string>& sent_;
  StopFlag stop_;
};

// Runs a whole session to its end and returns what it did. It ends when a connection's messages
// run out, when attempts run out, or after the given number of sleeps. The default of 100 is far
// above what the scripts relying on it reach.
Recorded run_script(std::vector<Attempt> attempts, BrokerCredentials credentials,
                    std::vector<WatchlistSymbol> rows = {}, unsigned stop_after_sleeps = 100) {
  Recorded rec;
  auto stop = make_stop_flag();
  std::deque<Attempt> queue(attempts.begin(), attempts.end());
  KiteTickerIo io;
  io.wss_url = "wss://kite.test";
  // The callbacks capture locals by reference. That holds because the session runs to completion
  // inside this function.
  io.connect = [&](std::string url, std::string proxy)
      -> boost::asio::awaitable<Result<std::unique_ptr<KiteFeedConnection>>> {
    rec.urls.push_back(url);
    rec.proxies.push_back(proxy);
    // A session that asks for more attempts than were scripted is stopped here instead of looping
    // forever; the extra URL is still recorded.
    if (queue.empty()) {
      raise(stop);
      co_return fail("script over");
    }
    Attempt next = std::move(queue.front());
    queue.pop_front();
    if (auto* error = std::get_if<std::string>(&next)) co_return fail(*error);
    // A slot is added after the failure check, so the sent list counts connections that opened,
    // not attempts.
    rec.sent.emplace_back();
    co_return std::unique_ptr<KiteFeedConnection>(std::make_unique<ScriptedConnection>(
        std::get<Messages>(std::move(next)), rec.sent.back(), stop));
  };
  io.sleep = [&](std::chrono::seconds delay) -> boost::asio::awaitable<void> {
    rec.sleeps.push_back(static_cast<int>(delay.count()));
    // The flag goes up during the sleep, so tests also see that the session looks at it before the
    // next attempt.
    if (rec.sleeps.size() >= stop_after_sleeps) raise(stop);
    co_return;
  };
  io.now = [] { return std::int64_t{1'704'167'100}; };
  auto [tick_tx, tick_rx] = make_channel<LiveTick>();
  auto [status_tx, status_rx] = make_channel<StreamStatus>();
  auto [log_tx, log_rx] = make_channel<std::string>();
  // The flag is passed without a move because the callbacks above still raise it. The channels are
  // read after the session is over, so the loops below can drain them without waiting.
  run_sync(run_kite_ticker_stream_with(std::move(io), std::move(credentials), std::move(rows), stop,
                                       tick_tx, status_tx, log_tx));
  while (auto s = status_rx.try_recv()) rec.statuses.push_back(std::move(*s));
  while (auto l = log_rx.try_recv()) rec.log.push_back(std::move(*l));
  while (auto t = tick_rx.try_recv()) rec.ticks.push_back(std::move(*t));
  return rec;
}

BrokerCredentials creds() {
  BrokerCredentials c;
  c.broker_type = BrokerType::zerodha;
  // Padded to test trimming, and unusual enough that a search of the log finds a leak.
  c.api_key = " kitekey ";
  c.access_token = " sekret ";
  return c;
}

std::vector<Kind> kinds(const std::vector<StreamStatus>& statuses) {
  std::vector<Kind> out;
  for (const auto& s : statuses) out.push_back(s.kind);
  return out;
}

// The URL must carry both values, so it is not checked. Log lines may hold neither, and status
// texts are checked for the token.
void expect_no_secrets(const Recorded& rec) {
  for (const auto& line : rec.log) {
    EXPECT_EQ(line.find("sekret"), std::string::npos) << line;
    EXPECT_EQ(line.find("kitekey"), std::string::npos) << line;
  }
  for (const auto& s : rec.statuses) EXPECT_EQ(s.text.find("sekret"), std::string::npos) << s.text;
}

TEST(KiteTickerSession, MissingCredentialsEndAtOnce) {
  // One missing part is enough, whether it is empty or just spaces. The error is the only status:
  // no Connecting before it and no Offline after it.
  for (auto [key, token] : {std::pair{"", "t"}, std::pair{"k", "  "}}) {
    BrokerCredentials c = creds();
    c.api_key = key;
    c.access_token = token;
    const auto rec = run_script({}, c);
    EXPECT_TRUE(rec.urls.empty());
    EXPECT_EQ(rec.log, (std::vector<std::string>{"[Zerodha] Zerodha API Key and Access Token are required"}));
    EXPECT_EQ(rec.statuses, (std::vector<StreamStatus>{
                                StreamStatus::error("Zerodha API Key and Access Token are required")}));
  }
}

// With no watchlist rows the session falls back to token 256265 as NIFTY.
TEST(KiteTickerSession, StreamsNiftyByDefaultAndDecodesFrames) {
  const auto frame = test::kite_frame({test::KitePacket(8, 256265, 2150055)});
  const auto rec = run_script(
      {Messages{message(WsMessage::Kind::Binary, test::as_string(frame)),
                message(WsMessage::Kind::Text, R"({"type":"order","data":"x"})"),
                message(WsMessage::Kind::Text, "not json"),
                message(WsMessage::Kind::Text, R"({"type":"error","data":"Token expired"})"),
                message(WsMessage::Kind::Text, R"({"type":"error","data":42})")}},
      creds());
  ASSERT_EQ(rec.urls.size(), 1u);
  EXPECT_EQ(rec.urls[0], "wss://kite.test?api_key=kitekey&access_token=sekret");
  EXPECT_EQ(rec.proxies[0], "");
  // The subscribe text goes out before the mode text, and both name the same tokens.
  EXPECT_EQ(rec.sent[0], (std::vector<std::string>{R"({"a":"subscribe","v":[256265]})",
                                                   R"({"a":"mode","v":["full",[256265]]})"}));
  ASSERT_EQ(rec.ticks.size(), 1u);
  EXPECT_EQ(rec.ticks[0].broker_key, "NSE:256265");
  EXPECT_EQ(rec.ticks[0].symbol, "NIFTY");
  EXPECT_EQ(rec.ticks[0].source, "zerodha_ws");
  // The error messages are logged but do not end the connection: there is no Reconnecting, and the
  // second one is still read after the first.
  EXPECT_EQ(kinds(rec.statuses), (std::vector<Kind>{Kind::Connecting, Kind::Connected, Kind::Offline}));
  // The order message and the text that is not JSON leave no line. An error whose data is not a
  // string is logged with an empty text.
  EXPECT_EQ(rec.log, (std::vector<std::string>{
                         "[Zerodha] Connecting to KiteTicker WebSocket (1 tokens)...",
                         "[Zerodha] KiteTicker WebSocket connected.",
                         "[Zerodha] WS error message: Token expired",
                         "[Zerodha] WS error message: ",
                     }));
  expect_no_secrets(rec);
}

TEST(KiteTickerSession, FailedAttemptsRetryOnTheScheduleUntilStopped) {
  std::vector<Attempt> attempts(8, Attempt{std::string("HTTP error: 500 Internal Server Error")});
  const auto rec = run_script(attempts, creds(), {}, 8);
  // The delays grow to 60 seconds and stay there. The eighth sleep raises the flag, which ends the
  // run.
  EXPECT_EQ(rec.sleeps, (std::vector<int>{2, 5, 10, 20, 30, 60, 60, 60}));
  // Each failed attempt reports Connecting and then Reconnecting, and one Offline closes the
  // session: 8 * 2 + 1 = 17.
  ASSERT_EQ(rec.statuses.size(), 8u * 2 + 1);
  EXPECT_EQ(rec.statuses[0], StreamStatus::connecting());
  EXPECT_EQ(rec.statuses[1], StreamStatus::reconnecting("HTTP error: 500 Internal Server Error"));
  EXPECT_EQ(rec.statuses.back(), StreamStatus::offline());
  EXPECT_EQ(rec.log[1], "[Zerodha] WS connect failed: HTTP error: 500 Internal Server Error");
}

TEST(KiteTickerSession, Http403EndsWithoutRetry) {
  // Trying again cannot help a refused login, so the session ends with an error status and, unlike
  // a stopped one, sends no Offline.
  const auto rec = run_script({Attempt{std::string("HTTP error: 403 Forbidden")}}, creds());
  EXPECT_TRUE(rec.sleeps.empty());
  EXPECT_EQ(rec.statuses, (std::vector<StreamStatus>{
                              StreamStatus::connecting(),
                              StreamStatus::error("Zerodha WS rejected (403 - verify Kite Connect Paid "
                                                  "subscription & token)")}));
  // A port that merely holds the digits is no rejection.
  const auto port = run_script({Attempt{std::string("Connection refused (127.0.0.1:14031)")}}, creds(), {}, 1);
  // The one sleep shows that this failure took the retry path.
  EXPECT_EQ(port.sleeps, (std::vector<int>{2}));
  EXPECT_EQ(port.statuses.back(), StreamStatus::offline());
}

TEST(KiteTickerSession, AGoodConnectionResetsTheSchedule) {
  const auto rec = run_script(
      {Attempt{std::string("down")}, Attempt{std::string("down")},
       Attempt{Messages{message(WsMessage::Kind::Closed)}},
       Attempt{Messages{Result<WsMessage>(fail("stream truncated, token sekret"))}}},
      creds(), {}, 4);
  // Two failures use 2 and 5. The third attempt connects, so its loss starts again at 2 and not at
  // 10, and the fourth does the same.
  EXPECT_EQ(rec.sleeps, (std::vector<int>{2, 5, 2, 2}));
  EXPECT_EQ(kinds(rec.statuses),
            (std::vector<Kind>{Kind::Connecting, Kind::Reconnecting, Kind::Connecting, Kind::Reconnecting,
                               Kind::Connecting, Kind::Connected, Kind::Reconnecting, Kind::Connecting,
                               Kind::Connected, Kind::Reconnecting, Kind::Offline}));
  // After a lost connection the status shows the retry number and the delay, whereas a failed
  // attempt shows its error text.
  EXPECT_EQ(rec.statuses[6], StreamStatus::reconnecting("Retry 1 in 2s"));
  EXPECT_EQ(rec.statuses[9], StreamStatus::reconnecting("Retry 1 in 2s"));
  EXPECT_NE(std::find(rec.log.begin(), rec.log.end(), "[Zerodha] KiteTicker socket closed."), rec.log.end());
  // The read error contained the access token, and the log line must show it masked.
  EXPECT_NE(std::find(rec.log.begin(), rec.log.end(), "[Zerodha] WS read error: stream truncated, token ***"),
            rec.log.end());
  expect_no_secrets(rec);
}

// Built by hand because run_script creates its own flag, which could not be raised beforehand.
// Just connect is filled in, as the session should end before it needs the other callbacks.
TEST(KiteTickerSession, ARaisedStopFlagEndsBeforeAnyAttempt) {
  Recorded rec;
  auto stop = make_stop_flag();
  raise(stop);
  KiteTickerIo io;
  bool connected = false;
  io.connect = [&](std::string, std::string)
      -> boost::asio::awaitable<Result<std::unique_ptr<KiteFeedConnection>>> {
    connected = true;
    co_return fail("unused");
  };
  auto [tick_tx, tick_rx] = make_channel<LiveTick>();
  auto [status_tx, status_rx] = make_channel<StreamStatus>();
  auto [log_tx, log_rx] = make_channel<std::string>();
  run_sync(run_kite_ticker_stream_with(std::move(io), creds(), {}, stop, tick_tx, status_tx, log_tx));
  EXPECT_FALSE(connected);
  EXPECT_EQ(status_rx.try_recv(), std::optional<StreamStatus>(StreamStatus::offline()));
  // Nothing follows Offline, so a session stopped in advance reports that one status.
  EXPECT_EQ(status_rx.try_recv(), std::nullopt);
}

TEST(KiteTickerSession, ManyTokensSubscribeInChunks) {
  std::vector<WatchlistSymbol> rows;
  for (int i = 1; i <= 2500; ++i) {
    WatchlistSymbol r;
    // The tokens run from 1001 to 3500 without repeats, so dropping duplicates could not shrink
    // the list.
    r.broker_token = "NSE:" + std::to_string(1000 + i);
    r.amibroker_symbol = "S" + std::to_string(i);
    r.enabled = true;
    rows.push_back(r);
  }
  const auto rec = run_script({Attempt{Messages{}}}, creds(), rows);
  ASSERT_EQ(rec.sent.size(), 1u);
  // Six texts fit three chunks with a subscribe and a mode text for each. A chunk size from 834 to
  // 1249 would give three, so this does not fix the exact size.
  EXPECT_EQ(rec.sent[0].size(), 6u);
  EXPECT_EQ(rec.log[0], "[Zerodha] Connecting to KiteTicker WebSocket (2500 tokens)...");
}

TEST(KiteTickerSession, ProxyIsPassedTrimmed) {
  BrokerCredentials c = creds();
  c.proxy_url = "  http://proxy.test:3128  ";
  const auto rec = run_script({Attempt{Messages{}}}, c);
  EXPECT_EQ(rec.proxies, (std::vector<std::string>{"http://proxy.test:3128"}));
}

// The number has to stand alone, with no digit on either side. In the last case the search must go
// on after the match inside 4030 fails, or the real 403 behind it would be missed.
TEST(KiteTickerHelpers, Mentions403) {
  EXPECT_TRUE(mentions_http_403("HTTP error: 403 Forbidden"));
  EXPECT_TRUE(mentions_http_403("(403)"));
  EXPECT_TRUE(mentions_http_403("403"));
  EXPECT_FALSE(mentions_http_403("port 14031"));
  EXPECT_FALSE(mentions_http_403("4030 1403"));
  EXPECT_TRUE(mentions_http_403("4030 403"));
}

}  // namespace
}  // namespace tarvine
