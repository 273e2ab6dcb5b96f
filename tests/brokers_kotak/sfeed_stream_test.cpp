// The SFeed session logic over scripted connections: statuses, back-off,
// session reply codes, subscriptions, ticks and the stop flag.
#include <gtest/gtest.h>

#include <deque>

#include <fmt/format.h>

#include "core/brokers/kotak/sfeed_messages.h"
#include "core/brokers/kotak/sfeed_stream.h"
#include "core/runtime/runtime.h"
#include "tests/brokers_kotak/sfeed_frames.h"

namespace tarvine {

void PrintTo(const StreamStatus& s, std::ostream* os) { *os << stream_status_text(s); }

namespace {

using boost::asio::awaitable;

WsMessage text(std::string s) { return {WsMessage::Kind::Text, std::move(s), 0, {}}; }
WsMessage binary(std::string s) { return {WsMessage::Kind::Binary, std::move(s), 0, {}}; }
// A close by the peer is a successful read that carries a Closed message; a broken read is a
// failed Result instead.
WsMessage closed() { return {WsMessage::Kind::Closed, {}, 0, {}}; }

// What one connection does: its reads in order; once they run out it reports
// Closed, or raises the stop flag and reports Stopped.
struct ConnScript {
  std::vector<Result<WsMessage>> reads;
  bool stop_at_end = false;
  // Makes sending fail for as long as nothing has been sent, which hits the auth frame, the first
  // one out.
  bool fail_auth = false;
};

// Lives in StreamRun, not in the connection, so it can still be examined after the stream has
// destroyed the connection.
struct ConnRecord {
  std::vector<std::string> sent;
  int pings = 0;
  // Set only when the stream itself calls close(); a Closed message from the script leaves it
  // false.
  bool closed = false;
};

class ScriptedConnection final : public KotakFeedConnection {
 public:
  // Members are initialised in the order they are declared, so `reads_` copies the reads before
  // `script` is moved into `script_`. Declaring `script_` first would leave `reads_` copying from
  // a moved-from script.
  ScriptedConnection(ConnScript script, ConnRecord& record, StopFlag stop)
      : reads_(script.reads.begin(), script.reads.end()), script_(std::move(script)),
        record_(record), stop_(std::move(stop)) {}
  awaitable<Status> send_text(std::string t) override {
    // A failed send is not recorded, so `sent` stays empty and a further send on this connection
    // would fail as well.
    if (script_.fail_auth && record_.sent.empty()) co_return fail("boom");
    record_.sent.push_back(std::move(t));
    co_return ok_status();
  }
  awaitable<Status> ping() override {
    ++record_.pings;
    co_return ok_status();
  }
  // Ignores the timeout and the caller's flag and answers at once, so a script plays out in a
  // fixed order.
  awaitable<Result<WsMessage>> read(std::chrono::milliseconds, const StopFlag&) override {
    if (reads_.empty()) {
      if (script_.stop_at_end) {
        // The flag is raised before Stopped is returned, so the stream finds both in agreement.
        raise(stop_);
        co_return WsMessage{WsMessage::Kind::Stopped, {}, 0, {}};
      }
      co_return closed();
    }
    auto next = std::move(reads_.front());
    reads_.pop_front();
    co_return next;
  }
  awaitable<Status> close() override {
    record_.closed = true;
    co_return ok_status();
  }

 private:
  std::deque<Result<WsMessage>> reads_;
  ConnScript script_;
  // Refers to an element of StreamRun::connections, which must not move while the connection
  // lives.
  ConnRecord& record_;
  StopFlag stop_;
};

struct StreamRun {
  std::vector<StreamStatus> statuses;
  std::vector<std::string> log;
  std::vector<LiveTick> ticks;
  std::vector<int> sleeps;
  std::vector<ConnRecord> connections;
  std::vector<std::pair<std::string, std::string>> connect_calls;  // url, proxy
};

struct Harness {
  // May stay empty only if the run makes no connection, because connect indexes it.
  std::vector<ConnScript> scripts;  // the last one repeats
  // Ends a run that would otherwise reconnect forever: the flag goes up during the sleep with this
  // number.
  std::size_t stop_after_sleeps = 100;
  bool allow_direct = false;
  bool stop_first = false;

  // The values carry stray spaces and a lower-case ucc on purpose: the auth frame is later
  // expected to hold "AB12C" and "sid-secret".
  BrokerCredentials credentials() const {
    BrokerCredentials c;
    c.broker_type = BrokerType::kotak;
    c.ucc = "  ab12c ";
    c.session_sid = " sid-secret ";
    c.proxy_url = " http://127.0.0.1:9 ";
    return c;
  }

  StreamRun run(BrokerCredentials c, std::vector<WatchlistSymbol> rows) {
    StreamRun out;
    // Connections keep references to these elements, so the vector must not reallocate during a
    // run. A 65th connection would break that.
    out.connections.reserve(64);
    auto stop = make_stop_flag();
    if (stop_first) raise(stop);
    KotakSFeedIo io;
    io.default_feed_url = "wss://sfeed.test/apifeed";
    io.allow_direct = [this] { return allow_direct; };
    io.now_millis = [] { return std::int64_t{1'750'000'000'000}; };
    // With no interval a ping is due at once, so pings can be checked without real time passing.
    io.ping_interval = std::chrono::milliseconds(0);
    // The callbacks capture locals of run() by reference. That holds because run_sync returns only
    // when the stream has ended.
    io.connect = [&](std::string url, std::string proxy)
        -> awaitable<Result<std::unique_ptr<KotakFeedConnection>>> {
      out.connect_calls.emplace_back(url, proxy);
      // Taken before the new record is added, so it is this connection's index, counted from 0.
      const std::size_t n = out.connections.size();
      out.connections.emplace_back();
      // With three scripts, the fourth connect has n = 3 and gets min(3, 2) = 2, the last script
      // again.
      const ConnScript& s = scripts[std::min(n, scripts.size() - 1)];
      co_return std::unique_ptr<KotakFeedConnection>(
          std::make_unique<ScriptedConnection>(s, out.connections.back(), stop));
    };
    io.sleep = [&](std::chrono::seconds d, const StopFlag&) -> awaitable<void> {
      out.sleeps.push_back(static_cast<int>(d.count()));
      // Counts the sleep just recorded: a limit of 7 leaves exactly seven entries in `sleeps`.
      if (out.sleeps.size() >= stop_after_sleeps) raise(stop);
      co_return;
    };
    auto [tick_tx, tick_rx] = make_channel<LiveTick>();
    auto [status_tx, status_rx] = make_channel<StreamStatus>();
    auto [log_tx, log_rx] = make_channel<std::string>();
    run_sync(run_kotak_sfeed_stream_with(std::move(io), std::move(c), std::move(rows), stop, tick_tx,
                                         status_tx, log_tx));
    while (auto s = status_rx.try_recv()) out.statuses.push_back(std::move(*s));
    while (auto l = log_rx.try_recv()) out.log.push_back(std::move(*l));
    while (auto t = tick_rx.try_recv()) out.ticks.push_back(std::move(*t));
    // Checked in each run, whatever the test is about: the session id must not appear in a log
    // line.
    for (const auto& line : out.log) EXPECT_EQ(line.find("sid-secret"), std::string::npos) << line;
    return out;
  }
};

WatchlistSymbol row(std::string token, std::string symbol) {
  WatchlistSymbol r;
  r.broker_token = std::move(token);
  r.amibroker_symbol = std::move(symbol);
  r.enabled = true;
  return r;
}

const char* kAccepted = R"({"code":"1117","exchanges":[{"name":"NSE_CM","divider":100}]})";

TEST(SFeedStream, MissingCredentialsEndAtOnce) {
  Harness h;
  // Blanks one field at a time through a pointer to member. Text made only of spaces counts as
  // missing.
  for (auto blank : {&BrokerCredentials::ucc, &BrokerCredentials::session_sid}) {
    BrokerCredentials c = h.credentials();
    c.*blank = "   ";
    const StreamRun r = h.run(c, {row("nse_cm:11536", "TCS")});
    // The error is the only status; neither connecting nor offline goes with it.
    EXPECT_EQ(r.statuses, (std::vector<StreamStatus>{StreamStatus::error(
                              std::string(kKotakSFeedMissingCredentials))}));
    EXPECT_TRUE(r.log.empty());
    EXPECT_TRUE(r.connect_calls.empty());
  }
}

TEST(SFeedStream, StopBeforeTheFirstAttempt) {
  Harness h;
  h.stop_first = true;
  const StreamRun r = h.run(h.credentials(), {});
  EXPECT_EQ(r.statuses, (std::vector<StreamStatus>{StreamStatus::offline()}));
  EXPECT_TRUE(r.connect_calls.empty());
}

TEST(SFeedStream, NoProxyFailsClosedWithADoublingBackOff) {
  Harness h;
  h.stop_after_sleeps = 7;
  BrokerCredentials c = h.credentials();
  c.proxy_url = "  ";
  const StreamRun r = h.run(c, {row("nse_cm:11536", "TCS")});
  EXPECT_TRUE(r.connect_calls.empty());
  // The wait doubles from 2 and is capped at 60, where the next doubling would give 64.
  EXPECT_EQ(r.sleeps, (std::vector<int>{2, 4, 8, 16, 32, 60, 60}));
  std::vector<StreamStatus> expected;
  // Each attempt reports connecting before the missing proxy stops it, so seven attempts give 14
  // statuses, and the raised flag adds offline.
  for (int s : r.sleeps) {
    expected.push_back(StreamStatus::connecting());
    expected.push_back(StreamStatus::reconnecting(fmt::format("Retry in {}s", s)));
  }
  expected.push_back(StreamStatus::offline());
  EXPECT_EQ(r.statuses, expected);
  ASSERT_FALSE(r.log.empty());
  EXPECT_EQ(r.log[0], "[KotakWS] Connecting to wss://sfeed.test/apifeed...");
}

TEST(SFeedStream, DirectEgressWhenAllowed) {
  Harness h;
  h.allow_direct = true;
  // A rejection in answer to the auth frame ends the run, so exactly one connect is made.
  h.scripts = {{{text(R"({"code":"1120"})")}}};
  BrokerCredentials c = h.credentials();
  c.proxy_url = "";
  c.feed_url = "  wss://own.feed/apifeed  ";
  const StreamRun r = h.run(c, {});
  ASSERT_EQ(r.connect_calls.size(), 1u);
  EXPECT_EQ(r.connect_calls[0], (std::pair<std::string, std::string>{"wss://own.feed/apifeed", ""}));
}

TEST(SFeedStream, SessionStreamsTicksThenReconnectsAndEndsOnRejection) {
  Harness h;
  // Prices are in hundredths: 350025 becomes 3500.25 and the index's 2250050 becomes 22500.5. The
  // index record has time 0 and so takes the receipt time.
  const std::string frame = test::full_record(0, 4, 11536, 350025, 1'700'000'000, 0) +
                            test::full_record(0, 4, 999, 100, 0, 0) +  // not watched
                            test::index_record(0, 26000, 2250050, 0);
  // The same code 1120 has two effects. After the session is accepted it only drops the connection
  // and leads to a retry; on the second connection, still waiting for acceptance, it ends the
  // stream. The three messages before kAccepted are passed over.
  h.scripts = {
      {{binary("early"), text("noise"), text(R"({"code":1117.0})"), text(kAccepted), binary(frame),
        text(R"({"code":"1120"})")}},
      {{text(R"({"code":"1120"})")}},
  };
  const StreamRun r = h.run(h.credentials(), {row("nse_cm:11536", "TCS"), row("", "NIFTY 50"),
                                         row("mcx_fo:1", "CRUDE")});
  EXPECT_EQ(r.statuses,
            (std::vector<StreamStatus>{StreamStatus::connecting(), StreamStatus::connected(),
                                       StreamStatus::reconnecting("Retry in 2s"), StreamStatus::connecting(),
                                       StreamStatus::error(std::string(kKotakSFeedRejected))}));
  EXPECT_EQ(r.sleeps, (std::vector<int>{2}));
  ASSERT_EQ(r.connect_calls.size(), 2u);
  EXPECT_EQ(r.connect_calls[0].first, "wss://sfeed.test/apifeed");
  EXPECT_EQ(r.connect_calls[0].second, "http://127.0.0.1:9");

  const ConnRecord& first = r.connections[0];
  // The order is fixed: auth first, then, once the session is accepted, the scrips frame and the
  // indices frame.
  ASSERT_EQ(first.sent.size(), 3u);
  EXPECT_EQ(first.sent[0], kotak_auth_frame("sid-secret", "AB12C", 1'750'000'000'000));
  EXPECT_EQ(first.sent[1],
            R"({"ack_symbol":true,"channelnum":1,"scrips":"nse_cm|11536&mcx_fo|1&","type":"subscribeScrips"})");
  EXPECT_EQ(first.sent[2],
            R"({"ack_symbol":true,"channelnum":1,"scrips":"nse_cm|26000&","type":"subscribeIndices"})");
  EXPECT_GE(first.pings, 1);
  // The stream lets this connection go without calling close(); compare the stop test below, which
  // expects the call.
  EXPECT_FALSE(first.closed);

  ASSERT_EQ(r.ticks.size(), 2u);
  EXPECT_EQ(r.ticks[0].symbol, "TCS");
  EXPECT_EQ(r.ticks[0].broker_key, "nse_cm:11536");
  EXPECT_EQ(r.ticks[0].last_price, 3500.25);
  EXPECT_EQ(r.ticks[0].time_secs, 1'700'000'000);
  EXPECT_EQ(r.ticks[0].source, "KotakSFeed");
  EXPECT_EQ(r.ticks[1].symbol, "NIFTY 50");
  EXPECT_EQ(r.ticks[1].last_price, 22500.5);
  EXPECT_EQ(r.ticks[1].time_secs, 1'750'000'000);  // no record time: the receipt time
  // Nothing logged but the attempts.
  EXPECT_EQ(r.log, (std::vector<std::string>(2, "[KotakWS] Connecting to wss://sfeed.test/apifeed...")));
}

TEST(SFeedStream, LostBeforeTheSessionWaitsSilentlyAndAGoodSessionResetsTheBackOff) {
  Harness h;
  h.stop_after_sleeps = 4;
  h.scripts = {
      {{closed()}},
      {{Result<WsMessage>(fail("read failed"))}},
      {{text(kAccepted)}},  // then Closed while streaming
  };
  const StreamRun r = h.run(h.credentials(), {row("nse_cm:11536", "TCS")});
  // The two lost attempts wait 2 and 4 seconds. The accepted session sets the wait back to 2, and
  // the fourth connection, which repeats the last script, is accepted too and waits 2 again.
  EXPECT_EQ(r.sleeps, (std::vector<int>{2, 4, 2, 2}));
  // The first two losses come before acceptance and add no reconnecting status; only the drops
  // after connected do.
  EXPECT_EQ(r.statuses,
            (std::vector<StreamStatus>{StreamStatus::connecting(), StreamStatus::connecting(),
                                       StreamStatus::connecting(), StreamStatus::connected(),
                                       StreamStatus::reconnecting("Retry in 2s"), StreamStatus::connecting(),
                                       StreamStatus::connected(), StreamStatus::reconnecting("Retry in 2s"),
                                       StreamStatus::offline()}));
}

TEST(SFeedStream, AuthSendFailureIsLoggedAndRetriedWithoutAStatus) {
  Harness h;
  h.stop_after_sleeps = 1;
  // By position: no reads, stop_at_end false, fail_auth true.
  h.scripts = {{{}, false, true}};
  const StreamRun r = h.run(h.credentials(), {});
  EXPECT_EQ(r.statuses, (std::vector<StreamStatus>{StreamStatus::connecting(), StreamStatus::offline()}));
  // The first line is the connection attempt, the second the failure with its reason.
  ASSERT_EQ(r.log.size(), 2u);
  EXPECT_EQ(r.log[1], "[KotakWS] Failed sending auth frame: boom");
}

TEST(SFeedStream, StopWhileStreamingClosesAndGoesOffline) {
  Harness h;
  // The true is stop_at_end: the read after the quote raises the flag. The quote's token is
  // watched and its price is above 0, so it gives one tick before the stop.
  h.scripts = {{{text(kAccepted), binary(test::quote_record(0, 11536, 100, 0))}, true}};
  const StreamRun r = h.run(h.credentials(), {row("nse_cm:11536", "TCS")});
  EXPECT_EQ(r.statuses, (std::vector<StreamStatus>{StreamStatus::connecting(), StreamStatus::connected(),
                                                   StreamStatus::offline()}));
  ASSERT_EQ(r.connections.size(), 1u);
  EXPECT_TRUE(r.connections[0].closed);
  EXPECT_EQ(r.ticks.size(), 1u);
  EXPECT_TRUE(r.sleeps.empty());
}

TEST(SFeedStream, StopWhileAwaitingTheSession) {
  Harness h;
  // An object without a code is ignored, so the stream goes on waiting until the next read reports
  // Stopped. Offline then follows connecting, with no connected between them.
  h.scripts = {{{text("{}")}, true}};
  const StreamRun r = h.run(h.credentials(), {});
  EXPECT_EQ(r.statuses, (std::vector<StreamStatus>{StreamStatus::connecting(), StreamStatus::offline()}));
}

}  // namespace
}  // namespace tarvine
