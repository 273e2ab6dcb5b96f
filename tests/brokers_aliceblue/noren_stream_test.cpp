// The NorenWS session over a scripted connection and scripted REST replies:
// statuses, reconnects, handshake, subscriptions, heartbeat and log lines,
// with the sleep injected.
#include "core/brokers/aliceblue/noren_stream.h"

#include <deque>
#include <map>
#include <variant>

#include <gtest/gtest.h>

#include "core/brokers/aliceblue/noren_messages.h"
#include "core/runtime/runtime.h"

namespace tarvine {
namespace {

using Kind = StreamStatus::Kind;
using Messages = std::vector<Result<WsMessage>>;
// One connection attempt: its failure text, or the messages the connection yields.
using Attempt = std::variant<std::string, Messages>;

WsMessage msg(WsMessage::Kind kind, std::string data = {}) {
  WsMessage m;
  m.kind = kind;
  m.data = std::move(data);
  return m;
}
WsMessage text(std::string data) { return msg(WsMessage::Kind::Text, std::move(data)); }
const char* const kAckOk = R"({"t":"ck","s":"OK"})";

HttpResponse response(int status, std::string body) {
  HttpResponse r;
  r.status = status;
  r.body = std::move(body);
  return r;
}

// All that one run leaves behind. A refused connection adds nothing to `sent`, so its size is the
// number of connections that opened, not of attempts.
struct Recorded {
  std::vector<HttpRequest> requests;
  std::vector<std::vector<std::string>> sent;  // per connection
  std::vector<int> sleeps;
  std::vector<StreamStatus> statuses;
  std::vector<std::string> log;
  std::vector<LiveTick> ticks;

  // Matches a whole log line, not a part of one, so the tests fix the exact wording.
  bool logged(std::string_view line) const {
    return std::find(log.begin(), log.end(), line) != log.end();
  }
};

// Plays back a fixed list of messages. What the stream sends goes straight into the caller's list,
// which therefore has to outlive the connection.
class ScriptedConnection final : public NorenConnection {
 public:
  ScriptedConnection(Messages messages, std::vector<std::string>& sent, StopFlag stop)
      : messages_(messages.begin(), messages.end()), sent_(sent), stop_(std::move(stop)) {}
  boost::asio::awaitable<Status> send_text(std::string t) override {
    sent_.push_back(std::move(t));
    co_return ok_status();
  }
  // Ignores the time limit and answers at once; a timeout happens only where the script holds a
  // Timeout message. That keeps the tests free of real waiting.
  boost::asio::awaitable<Result<WsMessage>> read(std::chrono::milliseconds,
                                                 const StopFlag& stop) override {
    if (messages_.empty()) {  // the script is over: the user stops the feed
      // Raised before the reply is made, so by the time the stream sees the result the stop
      // request is already in place and it will not reconnect.
      raise(stop_);
      co_return msg(stop ? WsMessage::Kind::Stopped : WsMessage::Kind::Timeout);
    }
    auto next = std::move(messages_.front());
    messages_.pop_front();
    co_return next;
  }

 private:
  std::deque<Result<WsMessage>> messages_;
  std::vector<std::string>& sent_;
  StopFlag stop_;
};

// REST replies by the last path segment; the last one of each repeats.
using RestScript = std::map<std::string, std::vector<Result<HttpResponse>>>;

// Both calls succeed with the configured user id, so the profile is not needed. Tests copy this
// and add to it.
RestScript session_ok() {
  return {{"invalidateWsSess", {response(200, "{}")}},
          {"createWsSess", {response(200, R"({"stat":"Ok"})")}}};
}

// Runs the whole stream to its end with scripted parts and collects the results. Three things can
// stop it: a connection running out of messages, a connect with no attempts left, or the given
// number of sleeps. One of them must be reached, or run_sync would not return.
Recorded run_script(std::vector<Attempt> attempts, RestScript rest, BrokerCredentials credentials,
                    std::vector<WatchlistSymbol> rows = {}, unsigned stop_after_sleeps = 1,
                    std::chrono::milliseconds heartbeat = std::chrono::seconds(45)) {
  Recorded rec;
  auto stop = make_stop_flag();
  std::deque<Attempt> queue(attempts.begin(), attempts.end());
  NorenWsIo io;
  io.api_base = "https://api.test";
  io.ws_url = "wss://ws.test/NorenWS/";
  // The callbacks hold references to the locals of this function. That works because run_sync
  // returns only after the stream has finished, while the locals are still alive.
  io.connect = [&](std::string url)
      -> boost::asio::awaitable<Result<std::unique_ptr<NorenConnection>>> {
    // EXPECT and not ASSERT, because ASSERT uses a plain return, which a coroutine may not
    // contain.
    EXPECT_EQ(url, "wss://ws.test/NorenWS/");
    if (queue.empty()) {
      raise(stop);
      co_return fail("script over");
    }
    Attempt next = std::move(queue.front());
    queue.pop_front();
    if (auto* error = std::get_if<std::string>(&next)) co_return fail(*error);
    // Added before the connection is built, since the connection keeps a reference to this last
    // element. Another connect can make the outer list grow and move its elements, so an earlier
    // connection must be done sending by then.
    rec.sent.emplace_back();
    co_return std::unique_ptr<NorenConnection>(std::make_unique<ScriptedConnection>(
        std::get<Messages>(std::move(next)), rec.sent.back(), stop));
  };
  io.http = [&](HttpRequest request) -> boost::asio::awaitable<Result<HttpResponse>> {
    std::string_view path = request.url;
    // The profile address ends in a slash; without this cut its last segment would be empty and
    // the "profile" script would not be found.
    if (path.ends_with('/')) path.remove_suffix(1);
    // Has to be a copy: `path` looks into the url of the request, which is moved away on the next
    // line.
    const std::string name(path.substr(path.rfind('/') + 1));
    rec.requests.push_back(std::move(request));
    auto it = rest.find(name);
    // A call without a script gets a 404 with no body. Several cases leave out invalidateWsSess on
    // purpose, and the stream goes on to createWsSess all the same.
    if (it == rest.end() || it->second.empty()) co_return response(404, "");
    auto reply = it->second.front();
    // Used replies are dropped until one is left, which then answers every further call. With two
    // createWsSess replies the first call gets the first and later calls the second.
    if (it->second.size() > 1) it->second.erase(it->second.begin());
    co_return reply;
  };
  // Notes the delay without waiting. With the default of 1 the stop flag goes up during the first
  // retry pause, so the run ends with that retry announced but not made.
  io.sleep = [&](std::chrono::seconds delay) -> boost::asio::awaitable<void> {
    rec.sleeps.push_back(static_cast<int>(delay.count()));
    if (rec.sleeps.size() >= stop_after_sleeps) raise(stop);
    co_return;
  };
  // Fixed, so that tick times do not depend on the real clock.
  io.now = [] { return std::int64_t{1714621530}; };
  io.heartbeat_interval = heartbeat;
  auto [tick_tx, tick_rx] = make_channel<LiveTick>();
  auto [status_tx, status_rx] = make_channel<StreamStatus>();
  auto [log_tx, log_rx] = make_channel<std::string>();
  // The channels are read only after this returns, so they must hold everything the stream sends
  // in the meantime.
  run_sync(run_noren_ws_stream_with(std::move(io), std::move(credentials), std::move(rows), stop,
                                    tick_tx, status_tx, log_tx));
  while (auto s = status_rx.try_recv()) rec.statuses.push_back(std::move(*s));
  while (auto l = log_rx.try_recv()) rec.log.push_back(std::move(*l));
  while (auto t = tick_rx.try_recv()) rec.ticks.push_back(std::move(*t));
  // Part of every scripted run: the access token from creds() must not show up in any log line or
  // status text. A test using a different token text would not be covered by this.
  for (const auto& line : rec.log) EXPECT_EQ(line.find("sekret"), std::string::npos) << line;
  for (const auto& s : rec.statuses) EXPECT_EQ(s.text.find("sekret"), std::string::npos) << s.text;
  return rec;
}

// The user id travels in api_key. Both it and the token carry blanks, so each expected request
// also checks the trimming.
BrokerCredentials creds(std::string user = " AB123 ") {
  BrokerCredentials c;
  c.broker_type = BrokerType::aliceblue;
  c.api_key = std::move(user);
  c.access_token = " sekret ";
  return c;
}

// Drops the texts, for tests where only the order of states counts.
std::vector<Kind> kinds(const std::vector<StreamStatus>& statuses) {
  std::vector<Kind> out;
  for (const auto& s : statuses) out.push_back(s.kind);
  return out;
}

TEST(NorenStream, LiveSessionTicksHeartbeatAndLaterRejection) {
  WatchlistSymbol reliance;
  reliance.broker_token = "NSE|2885";
  reliance.amibroker_symbol = "RELIANCE";
  reliance.enabled = true;
  // The acknowledgement splits the script. Before it, other frames are passed over; after it,
  // broken JSON is skipped, a binary frame holding JSON is decoded like text, and the Timeout
  // brings out one heartbeat. The last message turns the session down while it is live.
  const Messages live = {
      text(R"({"t":"ok"})"),  // skipped while waiting for the acknowledgement
      msg(WsMessage::Kind::Binary, "\x01\x02"),
      text(kAckOk),
      text(R"({"t":"tk","e":"NSE","tk":"2885","lp":"2950.5","v":10})"),
      text("{broken"),
      msg(WsMessage::Kind::Timeout),  // the heartbeat is due
      msg(WsMessage::Kind::Binary, R"({"t":"tf","e":"NSE","tk":"2885","v":12})"),
      text(R"({"t":"tk","e":"NSE","tk":"26000","lp":22500})"),
      text(R"({"t":"ck","s":"Invalid Session"})"),
  };
  const Recorded rec = run_script({live}, session_ok(), creds(), {reliance});
  // A rejection after a good handshake leads to a retry, unlike one during the handshake, which
  // ends the stream. Offline follows because the first sleep raises the stop flag.
  EXPECT_EQ(rec.statuses, (std::vector<StreamStatus>{StreamStatus::connecting(), StreamStatus::connected(),
                                                     StreamStatus::reconnecting("Retry 1 in 2s"),
                                                     StreamStatus::offline()}));
  ASSERT_EQ(rec.ticks.size(), 3u);
  EXPECT_EQ(rec.ticks[0].symbol, "RELIANCE");
  EXPECT_EQ(rec.ticks[1].last_price, 2950.5);  // completed from the last tick
  EXPECT_EQ(rec.ticks[1].volume, 12u);
  // NIFTY is not in the watchlist; the stream adds NSE|26000 itself, which also explains the "2
  // symbols" in the log.
  EXPECT_EQ(rec.ticks[2].symbol, "NIFTY");
  ASSERT_EQ(rec.sent.size(), 1u);
  // The order is fixed: login first, subscriptions only after the acknowledgement, then the
  // heartbeat.
  EXPECT_EQ(rec.sent[0], (std::vector<std::string>{noren_auth_message("AB123", "sekret"),
                                                   R"({"k":"NSE|2885#NSE|26000","t":"t"})",
                                                   R"({"k":"","t":"h"})"}));
  EXPECT_EQ(rec.log, (std::vector<std::string>{
                         "[AliceBlue] Creating NorenWS session (invalidateWsSess -> createWsSess)...",
                         "[AliceBlue] Connecting to NorenWS (wss://ws.test/NorenWS/) as AB123_API (2 symbols)...",
                         "[AliceBlue] NorenWS authenticated ('ck' OK). Subscribing in batches of 50...",
                         R"([AliceBlue] NorenWS session rejected: {"t":"ck","s":"Invalid Session"})"}));
  ASSERT_EQ(rec.requests.size(), 2u);  // the user id is configured: no profile request
  EXPECT_TRUE(rec.requests[0].url.ends_with("/invalidateWsSess"));
  EXPECT_EQ(rec.requests[1].body, R"({"source":"API","userId":"AB123"})");
}

TEST(NorenStream, HeartbeatGoesOutOnABusyFeed) {
  const Messages busy = {text(kAckOk), text(R"({"t":"tk","e":"NSE","tk":"1","lp":1})"),
                         text(R"({"t":"tk","e":"NSE","tk":"1","lp":2})")};
  // An interval of 0 makes the heartbeat due at every turn. Three go out for three reads after the
  // acknowledgement: two ticks and the read that finds the script empty. A heartbeat sent only on
  // read timeouts would fail here, because ticks keep arriving.
  const Recorded rec = run_script({busy}, session_ok(), creds(), {}, 1, std::chrono::milliseconds(0));
  ASSERT_EQ(rec.sent.size(), 1u);
  EXPECT_EQ(std::count(rec.sent[0].begin(), rec.sent[0].end(), R"({"k":"","t":"h"})"), 3);
  EXPECT_EQ(rec.ticks.size(), 2u);
}

TEST(NorenStream, HandshakeRejectionEndsTheStream) {
  const Recorded rec = run_script({Messages{text(R"({"t":"ck","s":"NOT_OK","emsg":"bad"})")}},
                                  session_ok(), creds());
  const std::string reason = R"(NorenWS rejected handshake: {"t":"ck","s":"NOT_OK","emsg":"bad"})";
  // Error is the last status, with neither Reconnecting nor Offline after it. The reason quotes
  // the server's text unchanged.
  EXPECT_EQ(rec.statuses, (std::vector<StreamStatus>{StreamStatus::connecting(),
                                                     StreamStatus::error(reason)}));
  EXPECT_TRUE(rec.logged("[AliceBlue] " + reason));
  EXPECT_TRUE(rec.sleeps.empty());
}

TEST(NorenStream, RetriesWithTheScheduleAndStartsOverAfterAGoodConnection) {
  const Messages timeout = {msg(WsMessage::Kind::Timeout)};
  const Messages closed = {text(kAckOk), msg(WsMessage::Kind::Closed)};
  const Messages lost = {text(kAckOk), Result<WsMessage>(fail("connection reset"))};
  // Seven attempts, seven sleeps. Refused, timed out and refused wait 2, 5 and 10 seconds. The
  // fourth is acknowledged before it closes, so the count starts over at 2; the next refusal waits
  // 5. The sixth is acknowledged too and resets to 2, and the seventh fails before its
  // acknowledgement and waits 5.
  const Recorded rec = run_script({std::string("refused"), timeout, std::string("refused"), closed,
                                   std::string("refused"), lost, Messages{Result<WsMessage>(fail("eof"))}},
                                  session_ok(), creds(), {}, 7);
  EXPECT_EQ(rec.sleeps, (std::vector<int>{2, 5, 10, 2, 5, 2, 5}));
  std::vector<std::string> retries;
  for (const auto& s : rec.statuses) {
    if (s.kind == Kind::Reconnecting) retries.push_back(s.text);
  }
  EXPECT_EQ(retries, (std::vector<std::string>{"Retry 1 in 2s", "Retry 2 in 5s", "Retry 3 in 10s",
                                               "Retry 1 in 2s", "Retry 2 in 5s", "Retry 1 in 2s",
                                               "Retry 2 in 5s"}));
  // The seventh sleep raises the stop flag, so the stream ends as Offline and not with an error.
  EXPECT_EQ(rec.statuses.back(), StreamStatus::offline());
  EXPECT_TRUE(rec.logged("[AliceBlue] NorenWS connect error: refused"));
  EXPECT_TRUE(rec.logged("[AliceBlue] Timed out waiting for NorenWS 'ck' handshake."));
  EXPECT_TRUE(rec.logged("[AliceBlue] NorenWS connection closed by server."));
  EXPECT_TRUE(rec.logged("[AliceBlue] NorenWS read error: connection reset"));
}

TEST(NorenStream, SessionErrors) {
  struct Case {
    const char* name;
    BrokerCredentials credentials;
    RestScript rest;
    std::string error;
    bool ends;  // Error and no retry
  };
  auto no_token = creds();
  no_token.access_token = "  ";
  // An HTTP 401 ends the stream, since trying again with the same token cannot help; the other
  // failures are retried. In the fourth case the profile names the id already in use, so the
  // refusal from createWsSess stands. In the last one 14012 contains the digits 401 but must not
  // be taken for that status.
  const Case cases[] = {
      {"empty token", no_token, session_ok(), "Missing AliceBlue access token", false},
      {"profile 401", creds(""), {{"profile", {response(401, "")}}},
       "AliceBlue session expired or unauthorized (HTTP 401)", true},
      {"create 401", creds(), {{"createWsSess", {response(401, "{}")}}},
       "AliceBlue session expired on createWsSess (HTTP 401)", true},
      {"create refused, same client id",
       creds(),
       {{"createWsSess", {response(400, R"({"emsg":"no session"})")}},
        {"profile", {response(200, R"({"clientId":"AB123"})")}}},
       "no session (HTTP 400)", false},
      {"transport", creds(), {{"createWsSess", {Result<HttpResponse>(fail("port 14012 refused"))}}},
       "port 14012 refused", false},
  };
  for (const auto& c : cases) {
    // No connection attempts are scripted, because each case fails before the socket would be
    // opened.
    const Recorded rec = run_script({}, c.rest, c.credentials);
    EXPECT_TRUE(rec.logged("[AliceBlue] WS session creation failed: " + c.error)) << c.name;
    // Must stop the case when too few statuses arrived, as the second one is indexed below.
    ASSERT_GE(rec.statuses.size(), 2u) << c.name;
    if (c.ends) {
      EXPECT_EQ(rec.statuses, (std::vector<StreamStatus>{StreamStatus::connecting(),
                                                         StreamStatus::error(c.error)}))
          << c.name;
      EXPECT_TRUE(rec.sleeps.empty()) << c.name;
    } else {
      EXPECT_EQ(kinds(rec.statuses), (std::vector<Kind>{Kind::Connecting, Kind::Reconnecting, Kind::Offline}))
          << c.name;
      EXPECT_EQ(rec.statuses[1].text, "Retry 1 in 2s") << c.name;
    }
  }
}

TEST(NorenStream, SessionFallsBackOnTheProfileClientId) {
  // The first createWsSess is refused and the second accepted with a bare {} and status 200. The
  // client id sits inside a "result" list here, with blanks that have to go.
  RestScript rest = {{"invalidateWsSess", {response(200, "{}")}},
                     {"createWsSess", {response(200, R"({"stat":"Not_Ok"})"), response(200, "{}")}},
                     {"profile", {response(200, R"({"result":[{"clientId":" ZX9 "}]})")}}};
  const Recorded rec = run_script({Messages{text(kAckOk)}}, rest, creds());
  // Five calls: invalidate and create as AB123, the profile, then invalidate and create again as
  // ZX9. The session for the new id is cleared before it is created.
  ASSERT_EQ(rec.requests.size(), 5u);
  EXPECT_TRUE(rec.requests[2].url.ends_with("/open-api/od/v1/profile/"));
  EXPECT_EQ(rec.requests[4].body, R"({"source":"API","userId":"ZX9"})");
  EXPECT_EQ(rec.requests[4].headers, (HttpHeaders{{"Authorization", "Bearer sekret"},
                                                  {"Content-Type", "application/json"}}));
  ASSERT_EQ(rec.sent.size(), 1u);
  // The socket login must use the id that the session was created for, not the configured one.
  EXPECT_EQ(rec.sent[0][0], noren_auth_message("ZX9", "sekret"));
  EXPECT_EQ(rec.statuses[1], StreamStatus::connected());
}

TEST(NorenStream, EmptyUserIdReadsTheProfileFirst) {
  RestScript rest = session_ok();
  // Here the client id stands at the top level of the reply, the other shape the profile reader
  // has to accept.
  rest["profile"] = {response(200, R"({"clientId":"PR1","clientName":"P"})")};
  const Recorded rec = run_script({Messages{text(kAckOk)}}, rest, creds("  "));
  ASSERT_GE(rec.requests.size(), 3u);
  // With a blank user id there is nothing to create a session for, so the profile call comes first
  // and moves createWsSess to index 2.
  EXPECT_EQ(rec.requests[0].method, "GET");
  EXPECT_EQ(rec.requests[0].url, "https://api.test/open-api/od/v1/profile/");
  EXPECT_EQ(rec.requests[2].body, R"({"source":"API","userId":"PR1"})");
  EXPECT_TRUE(rec.logged("[AliceBlue] Connecting to NorenWS (wss://ws.test/NorenWS/) as PR1_API (1 symbols)..."));
}

TEST(NorenStream, HttpNumberTest) {
  // 401 counts only as a whole number, so digits on either side rule it out. This check is what
  // separates an expired session, which ends the stream, from a port number in a connection error,
  // which is retried.
  EXPECT_TRUE(mentions_http_401("x (HTTP 401)"));
  EXPECT_TRUE(mentions_http_401("401"));
  EXPECT_FALSE(mentions_http_401("127.0.0.1:14012"));
  EXPECT_FALSE(mentions_http_401("4010"));
  EXPECT_FALSE(mentions_http_401(""));
}

}  // namespace
}  // namespace tarvine
