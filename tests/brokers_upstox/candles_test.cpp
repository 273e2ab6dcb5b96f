/*
 * Tests the path of an Upstox candle fetch, first in pure pieces and then over HTTP. The pure
 * tests cover URL planning, splitting a date span into windows, parsing candle rows and turning a
 * reply into a value or an error text. The fixture then runs the whole fetch against a scripted
 * local server and checks the merged bars together with the requests the server saw. Every plan
 * and fetch uses the fixed clock kNow, so the dates in the expected URLs stay constant.
 */
#include "core/brokers/upstox/candles.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/base/ist.h"
#include "core/brokers/upstox/candle_requests.h"
#include "core/net/http_client.h"
#include "tests/fakes/fake_http_server.h"

namespace tarvine {
namespace {

// 2026-12-18 12:00:00 India time.
const std::int64_t kNow = *ist::from_ist(ist::CivilDate{2026, 12, 18}, 12, 0, 0);

// Builds an enabled watchlist row. Most tests need only the broker token, so the host symbol
// defaults to empty.
WatchlistSymbol row(std::string token, std::string host = "") {
  WatchlistSymbol r;
  r.broker_token = std::move(token);
  r.amibroker_symbol = std::move(host);
  r.enabled = true;
  return r;
}

// Builds an expected bar for whole-value comparison. The date and time fields are derived from the
// parsed timestamp, so they can't disagree with it. The text must be a valid RFC 3339 time,
// because the parse result is dereferenced unchecked.
Bar bar_at(std::string_view rfc3339, double o, double h, double l, double c, std::uint64_t v,
           std::uint64_t oi) {
  Bar b;
  b.time_secs = *ist::parse_rfc3339(rfc3339);
  b.open = o, b.high = h, b.low = l, b.close = c, b.volume = v, b.open_interest = oi;
  b.date = ist::yyyymmdd(b.time_secs);
  b.time = ist::hhmmss(b.time_secs);
  return b;
}

TEST(UpstoxCandleRequests, Plans) {
  // Five days back from 2026-12-18 gives 2026-12-13. The path puts the end date before the start
  // date, and the short name NIFTY becomes the full index key with its bar and blank
  // percent-encoded.
  const auto minutes = plan_upstox_candles("https://api.upstox.com/v3", row("NIFTY"), "5m", 5, kNow);
  ASSERT_TRUE(minutes) << minutes.error();
  EXPECT_EQ(minutes->historical_urls,
            (std::vector<std::string>{
                "https://api.upstox.com/v3/historical-candle/NSE_INDEX%7CNifty%2050/minutes/5/2026-12-18/2026-12-13"}));
  EXPECT_EQ(minutes->intraday_url,
            "https://api.upstox.com/v3/historical-candle/intraday/NSE_INDEX%7CNifty%2050/minutes/5");
  // Zero days still reaches back one day, to 2026-12-17. The colon in the token becomes the
  // encoded bar that the URL needs, and a daily interval plans no intraday request.
  const auto daily = plan_upstox_candles("B", row("NSE_EQ:INE002A01018"), "1D", 0, kNow);
  ASSERT_TRUE(daily) << daily.error();
  EXPECT_EQ(daily->historical_urls,
            (std::vector<std::string>{"B/historical-candle/NSE_EQ%7CINE002A01018/days/1/2026-12-18/2026-12-17"}));
  EXPECT_EQ(daily->intraday_url, std::nullopt);
  EXPECT_EQ(plan_upstox_candles("B", row("X"), "1h", 1, kNow)->intraday_url,
            "B/historical-candle/intraday/X/hours/1");
  // A 60-day back-fill of one-minute bars: two windows of at most a month, oldest first.
  const auto sixty = plan_upstox_candles("B", row("X"), "1m", 60, kNow);
  ASSERT_TRUE(sixty) << sixty.error();
  EXPECT_EQ(sixty->historical_urls,
            (std::vector<std::string>{"B/historical-candle/X/minutes/1/2026-11-18/2026-10-19",
                                      "B/historical-candle/X/minutes/1/2026-12-18/2026-11-19"}));
}

// Windows are cut backwards from the end date, so a shorter remainder falls in the oldest one.
// Each start is the day after the date one limit back: a month before 2026-12-18 is 2026-11-18, so
// that window starts on 2026-11-19 and the next older one ends on 2026-11-18. When the earlier
// month is too short the day is clamped, as 31 March goes back to 28 February and the window
// starts on 1 March. The result is listed oldest first.
TEST(UpstoxCandleRequests, WindowsStayWithinTheRetrievalLimits) {
  using ist::CivilDate;
  using W = UpstoxCandleWindow;
  const UpstoxCandleInterval m1{"minutes", "1"}, m15{"minutes", "15"}, m30{"minutes", "30"},
      h1{"hours", "1"}, d1{"days", "1"}, w1{"weeks", "1"};
  struct Case {
    std::string label;
    CivilDate from, to;
    UpstoxCandleInterval interval;
    std::vector<W> want;
  } cases[] = {
      {"one day", {2026, 12, 18}, {2026, 12, 18}, m1, {{{2026, 12, 18}, {2026, 12, 18}}}},
      {"within a month", {2026, 11, 19}, {2026, 12, 18}, m1, {{{2026, 11, 19}, {2026, 12, 18}}}},
      {"a day more than a month", {2026, 11, 18}, {2026, 12, 18}, m15,
       {{{2026, 11, 18}, {2026, 11, 18}}, {{2026, 11, 19}, {2026, 12, 18}}}},
      {"month ends clamp: 31 March back a month starts on 1 March", {2026, 1, 15}, {2026, 3, 31}, m1,
       {{{2026, 1, 15}, {2026, 1, 28}}, {{2026, 1, 29}, {2026, 2, 28}}, {{2026, 3, 1}, {2026, 3, 31}}}},
      {"a leap February", {2028, 1, 1}, {2028, 3, 30}, m1,
       {{{2028, 1, 1}, {2028, 1, 29}}, {{2028, 1, 30}, {2028, 2, 29}}, {{2028, 3, 1}, {2028, 3, 30}}}},
      {"30 minutes: quarters", {2026, 6, 1}, {2026, 12, 18}, m30,
       {{{2026, 6, 1}, {2026, 6, 18}}, {{2026, 6, 19}, {2026, 9, 18}}, {{2026, 9, 19}, {2026, 12, 18}}}},
      {"hours: quarters across a year end", {2026, 8, 1}, {2027, 1, 10}, h1,
       {{{2026, 8, 1}, {2026, 10, 10}}, {{2026, 10, 11}, {2027, 1, 10}}}},
      {"days: decades", {2000, 1, 1}, {2026, 12, 18}, d1,
       {{{2000, 1, 1}, {2006, 12, 18}}, {{2006, 12, 19}, {2016, 12, 18}}, {{2016, 12, 19}, {2026, 12, 18}}}},
      {"a decade back from 29 February", {2017, 1, 1}, {2028, 2, 29}, d1,
       {{{2017, 1, 1}, {2018, 2, 28}}, {{2018, 3, 1}, {2028, 2, 29}}}},
      {"weeks: no limit", {1990, 1, 1}, {2026, 12, 18}, w1, {{{1990, 1, 1}, {2026, 12, 18}}}},
  };
  for (const auto& c : cases) {
    const auto got = upstox_candle_windows(c.from, c.to, c.interval);
    ASSERT_TRUE(got) << c.label << ": " << got.error();
    EXPECT_EQ(*got, c.want) << c.label;
    // The loop starts at 1 because each window is compared with the one before it. A single window
    // has no neighbour and passes.
    for (std::size_t i = 1; i < got->size(); ++i) {  // ascending, no gap, no overlap
      EXPECT_EQ(ist::add_days((*got)[i - 1].to, 1), (*got)[i].from) << c.label;
    }
  }
  // Among minute intervals the limit depends on the size: 1 and 15 minutes get one month, 30
  // minutes gets three.
  EXPECT_EQ(upstox_window_months(m1), 1);
  EXPECT_EQ(upstox_window_months(m15), 1);
  EXPECT_EQ(upstox_window_months(m30), 3);

  // Ten years of one-minute bars fit; centuries do not, and no request is planned.
  EXPECT_EQ(upstox_candle_windows({2016, 12, 19}, {2026, 12, 18}, m1)->size(), kMaxUpstoxWindows);
  // The span from 2016-12-19 fills the cap exactly with 120 monthly windows. Starting one day
  // earlier needs a 121st window for that single day, so the whole span is refused instead of
  // being shortened.
  const auto too_long = upstox_candle_windows({2016, 12, 18}, {2026, 12, 18}, m1);
  ASSERT_FALSE(too_long);
  EXPECT_EQ(too_long.error(),
            "Upstox history from 2016-12-18 to 2026-12-18 needs more than 120 requests of 1 minutes candles");
  // The largest day count must come back as an error, even for daily bars, whose windows span ten
  // years.
  const auto huge = plan_upstox_candles("B", row("X"), "1D", UINT32_MAX, kNow);
  ASSERT_FALSE(huge);
}

TEST(UpstoxCandleRequests, ParsesRowsAndSkipsBadOnes) {
  // The second row has a blank instead of T, no open interest and a volume written as 1234.0. The
  // third lacks a zone and the fourth lacks a volume, so both are dropped. The fifth has a
  // fraction of a second, a lower-case z and several values of the wrong kind. The last two have
  // no usable row shape or timestamp.
  const auto reply = nlohmann::json::parse(R"({"status":"success","data":{"candles":[
    ["2024-01-02T09:16:00+05:30", 10, 12.5, 9, 11, 1000, 7],
    ["2024-01-02 09:15:00+05:30", 1.5, 2, 1, 1.75, 1234.0],
    ["2024-01-02T09:17:00", 1, 1, 1, 1, 1, 1],
    ["2024-01-02T09:18:00Z", 1, 1, 1, 1],
    ["2024-01-02T03:49:00.5z", "x", null, 3, 4, -5, 2.5],
    "not a row",
    [123, 1, 1, 1, 1, 1]
  ]}})");
  // A bad price, volume or open interest becomes 0 and the bar is kept, while a bad timestamp or a
  // row that is too short loses the bar. The volume 1234.0 also gives 0, because a floating-point
  // number isn't taken as a count. Rows keep the order of the reply, here 09:16 before 09:15, so
  // sorting is left to a later step.
  EXPECT_EQ(parse_upstox_candles(reply),
            (std::vector<Bar>{bar_at("2024-01-02T09:16:00+05:30", 10, 12.5, 9, 11, 1000, 7),
                              bar_at("2024-01-02T09:15:00+05:30", 1.5, 2, 1, 1.75, 0, 0),
                              bar_at("2024-01-02T03:49:00Z", 0, 0, 3, 4, 0, 0)}));
  // The time is packed as decimal digits, so 09:16:00 in India time is 91600, and the date is
  // packed the same way as 20240102.
  EXPECT_EQ(parse_upstox_candles(reply)[0].time, 91600u);
  EXPECT_EQ(parse_upstox_candles(reply)[0].date, 20240102u);
  // A missing list, a list of the wrong type and a root that isn't an object all give no bars and
  // no exception.
  for (const char* text : {R"({"data":{}})", R"({"data":{"candles":{}}})", "[]", "null"}) {
    EXPECT_TRUE(parse_upstox_candles(nlohmann::json::parse(text)).empty()) << text;
  }
}

// Success needs both a good HTTP status and a body that doesn't report an error, so a 200 reply
// with an error status still fails. The first error message is quoted when it is a string.
// Otherwise the whole body is printed, with its keys in sorted order, as nlohmann::json keeps
// them: the 404 body has "errors" first, yet the text starts with "b".
TEST(UpstoxCandleRequests, Replies) {
  struct Case {
    int status;
    std::string body;
    std::string error;  // empty: success
  } cases[] = {
      {200, R"({"status":"success","data":{"candles":[]}})", ""},
      {200, R"({"status":"error","errors":[{"message":"Invalid date"}]})", "Upstox HTTP 200 OK: Invalid date"},
      {401, R"({"status":"error","errors":[{"errorCode":"UDAPI100050","message":"Invalid token used to access API"}]})",
       "Upstox HTTP 401 Unauthorized: Invalid token used to access API"},
      {500, R"({"status":"error","errors":[]})", R"(Upstox HTTP 500 Internal Server Error: {"errors":[],"status":"error"})"},
      {404, R"({"errors":[{"message":5}],"b":1})", R"(Upstox HTTP 404 Not Found: {"b":1,"errors":[{"message":5}]})"},
      {599, R"({})", "Upstox HTTP 599 <unknown status code>: {}"},
  };
  for (const auto& c : cases) {
    const auto got = upstox_candle_reply(c.status, c.body);
    if (c.error.empty()) {
      EXPECT_TRUE(got) << c.body;
    } else {
      ASSERT_FALSE(got) << c.body;
      EXPECT_EQ(got.error(), c.error);
    }
  }
  // A body that isn't JSON is reported as a decoding error even though the status is 502. Only the
  // prefix is compared, since the rest is the parser's own wording.
  const auto not_json = upstox_candle_reply(502, "<html>bad gateway</html>");
  ASSERT_FALSE(not_json);
  EXPECT_EQ(not_json.error().rfind("error decoding response body: ", 0), 0u) << not_json.error();
}

// Gives each test its own server and runtime and runs the real fetch through them. A test scripts
// its replies first, then calls fetch, then reads the recorded requests from the server.
class UpstoxCandlesOverHttp : public ::testing::Test {
 protected:
  void SetUp() override {
    restart();
    auto runtime = Runtime::create(1, 2);
    ASSERT_TRUE(runtime) << runtime.error();
    runtime_ = std::move(*runtime);
  }

  // Routes are matched on the decoded path; requests keep the encoded target.
  void reply(const std::string& path, int status, std::string body) {
    fakes::ScriptedReply r;
    r.status = status;
    r.body = std::move(body);
    r.content_type = "application/json";
    server_->script("GET", decoded(path), r);
  }
  // Decodes only the two escapes that occur in these paths. Both are three characters long, which
  // is why replace takes a fixed 3. The search can restart from the beginning because neither
  // replacement contains a percent sign.
  static std::string decoded(std::string path) {
    for (auto [from, to] : {std::pair{"%7C", "|"}, std::pair{"%20", " "}}) {
      for (auto at = path.find(from); at != std::string::npos; at = path.find(from)) path.replace(at, 3, to);
    }
    return path;
  }

  // A fresh server: scripted replies of one route queue up otherwise.
  void restart() {
    // The old server is destroyed before the new one starts. The endpoint base has to be set again
    // afterwards, because it is built from the address of the current server.
    server_.reset();
    auto server = fakes::FakeHttpServer::start();
    ASSERT_TRUE(server) << server.error();
    server_ = std::move(*server);
    endpoints_.v3_base = server_->base_url() + "/v3";
  }

  // Runs the asynchronous fetch to its end and returns its result. The row, the clock and the
  // endpoints are fixed here, so a test varies only the interval, the days and the token.
  Result<std::vector<Bar>> fetch(std::string interval, std::uint32_t days, std::string token = "tok") {
    BrokerCredentials credentials;
    credentials.broker_type = BrokerType::upstox;
    credentials.access_token = std::move(token);
    return run_sync(fetch_upstox_candles(*runtime_, endpoints_, credentials, row("NIFTY"),
                                         std::move(interval), days, kNow));
  }

  // Members are destroyed in reverse order, so the runtime goes away before the server it talks
  // to.
  std::unique_ptr<fakes::FakeHttpServer> server_;
  std::unique_ptr<Runtime> runtime_;
  UpstoxEndpoints endpoints_;
};

// These encoded targets serve twice: reply decodes them to register a route, and the tests compare
// them unchanged with what the server received.
constexpr const char* kHistorical5m =
    "/v3/historical-candle/NSE_INDEX%7CNifty%2050/minutes/5/2026-12-18/2026-12-13";
constexpr const char* kIntraday5m = "/v3/historical-candle/intraday/NSE_INDEX%7CNifty%2050/minutes/5";

TEST_F(UpstoxCandlesOverHttp, MergesBothRepliesWithIntradayWinning) {
  reply(kHistorical5m, 200, R"({"status":"success","data":{"candles":[
      ["2026-12-17T09:20:00+05:30",3,3,3,3,30],["2026-12-17T09:15:00+05:30",1,1,1,1,10]]}})");
  reply(kIntraday5m, 200, R"({"status":"success","data":{"candles":[
      ["2026-12-18T09:15:00+05:30",5,5,5,5,50],["2026-12-17T09:20:00+05:30",4,4,4,4,40,2]]}})");
  // The blanks around the interval and the token must be trimmed, or the request path and the
  // Authorization header checked below would differ.
  const auto bars = fetch(" 5m ", 5, "  tok \t");
  ASSERT_TRUE(bars) << bars.error();
  // Both replies hold a bar for 09:20 on 17 December. The intraday one, with price 4 and open
  // interest 2, replaces the historical one, and the result is in ascending time order.
  EXPECT_EQ(*bars, (std::vector<Bar>{bar_at("2026-12-17T09:15:00+05:30", 1, 1, 1, 1, 10, 0),
                                     bar_at("2026-12-17T09:20:00+05:30", 4, 4, 4, 4, 40, 2),
                                     bar_at("2026-12-18T09:15:00+05:30", 5, 5, 5, 5, 50, 0)}));
  const auto requests = server_->requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].target, kHistorical5m);
  EXPECT_EQ(requests[1].target, kIntraday5m);
  for (const auto& r : requests) {
    EXPECT_EQ(r.header("Authorization"), "Bearer tok");
    EXPECT_EQ(r.header("Accept"), "application/json");
  }
}

TEST_F(UpstoxCandlesOverHttp, FailuresCountOnlyWithoutBars) {
  const std::string one_bar = R"({"data":{"candles":[["2026-12-18T09:15:00+05:30",5,5,5,5,50]]}})";
  const std::string refused = R"({"status":"error","errors":[{"message":"Invalid token"}]})";
  struct Case {
    std::string label;
    int historical_status;
    std::string historical;
    int intraday_status;
    std::string intraday;
    std::string error;  // empty: success
    std::size_t bars;
    std::size_t requests;
  } cases[] = {
      // A refused window would leave its dates empty without a word: the fetch fails.
      {"historical fails, intraday not asked", 401, refused, 200, one_bar,
       "Upstox HTTP 401 Unauthorized: Invalid token", 0, 1},
      {"intraday fails, historical gives bars", 200, one_bar, 500, "{}", "", 1, 2},
      {"one fails, the other is empty", 200, R"({"data":{"candles":[]}})", 500, "{}",
       "Upstox HTTP 500 Internal Server Error: {}", 0, 2},
      {"both empty", 200, "{}", 200, R"({"data":{}})", "", 0, 2},
  };
  for (const auto& c : cases) {
    // Each case needs a new server, so that the request count starts from zero and no unused reply
    // of the case before is served.
    restart();
    reply(kHistorical5m, c.historical_status, c.historical);
    reply(kIntraday5m, c.intraday_status, c.intraday);
    // A bare "5" means five minutes and leads to the same URLs as "5m".
    const auto got = fetch("5", 5);
    // The count shows where the fetch stopped: 1 when the historical request failed, 2 when the
    // intraday one was also sent.
    EXPECT_EQ(server_->requests().size(), c.requests) << c.label;
    if (c.error.empty()) {
      ASSERT_TRUE(got) << c.label << ": " << got.error();
      EXPECT_EQ(got->size(), c.bars) << c.label;
    } else {
      ASSERT_FALSE(got) << c.label;
      EXPECT_EQ(got.error(), c.error) << c.label;
    }
  }
}

// 75 days of one-minute bars ending 2026-12-18: three windows of at most a month.
constexpr const char* kWindows1m[] = {
    "/v3/historical-candle/NSE_INDEX%7CNifty%2050/minutes/1/2026-10-18/2026-10-04",
    "/v3/historical-candle/NSE_INDEX%7CNifty%2050/minutes/1/2026-11-18/2026-10-19",
    "/v3/historical-candle/NSE_INDEX%7CNifty%2050/minutes/1/2026-12-18/2026-11-19",
};
constexpr const char* kIntraday1m = "/v3/historical-candle/intraday/NSE_INDEX%7CNifty%2050/minutes/1";

// Going back 75 days from 2026-12-18 gives 2026-10-04. The oldest window is therefore the short
// one, from 4 to 18 October, and the two others cover a month each.
TEST_F(UpstoxCandlesOverHttp, LongSpansAreAskedInWindowsAndMerged) {
  // Replies in descending order within a window, as the service sends them.
  reply(kWindows1m[0], 200, R"({"data":{"candles":[
      ["2026-10-05T09:16:00+05:30",2,2,2,2,20],["2026-10-05T09:15:00+05:30",1,1,1,1,10]]}})");
  reply(kWindows1m[1], 200, R"({"data":{"candles":[["2026-11-02T09:15:00+05:30",3,3,3,3,30]]}})");
  reply(kWindows1m[2], 200, R"({"data":{"candles":[["2026-12-17T15:29:00+05:30",4,4,4,4,40]]}})");
  reply(kIntraday1m, 200, R"({"data":{"candles":[["2026-12-18T09:15:00+05:30",5,5,5,5,50]]}})");
  const auto bars = fetch("1m", 75);
  ASSERT_TRUE(bars) << bars.error();
  EXPECT_EQ(*bars, (std::vector<Bar>{bar_at("2026-10-05T09:15:00+05:30", 1, 1, 1, 1, 10, 0),
                                     bar_at("2026-10-05T09:16:00+05:30", 2, 2, 2, 2, 20, 0),
                                     bar_at("2026-11-02T09:15:00+05:30", 3, 3, 3, 3, 30, 0),
                                     bar_at("2026-12-17T15:29:00+05:30", 4, 4, 4, 4, 40, 0),
                                     bar_at("2026-12-18T09:15:00+05:30", 5, 5, 5, 5, 50, 0)}));
  const auto requests = server_->requests();
  ASSERT_EQ(requests.size(), 4u);
  // Requests are sent one window after another, oldest first, with the intraday request last.
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(requests[i].target, kWindows1m[i]);
  EXPECT_EQ(requests[3].target, kIntraday1m);
}

TEST_F(UpstoxCandlesOverHttp, AFailedMiddleWindowFailsTheFetchWithItsText) {
  const std::string bars = R"({"data":{"candles":[["2026-10-05T09:15:00+05:30",1,1,1,1,10]]}})";
  // Every other route is scripted with a good reply, so only the refused middle window can make
  // the fetch fail. The bar already received from the first window is not returned.
  reply(kWindows1m[0], 200, bars);
  reply(kWindows1m[1], 400,
        R"({"status":"error","errors":[{"errorCode":"UDAPI1148","message":"Invalid date range"}]})");
  reply(kWindows1m[2], 200, bars);
  reply(kIntraday1m, 200, bars);
  const auto got = fetch("1m", 75);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), "Upstox HTTP 400 Bad Request: Invalid date range");
  const auto requests = server_->requests();
  ASSERT_EQ(requests.size(), 2u);  // nothing is asked after the failed window
  EXPECT_EQ(requests[1].target, kWindows1m[1]);
}

// With zero days the span is still one day back. The single recorded request shows that no
// intraday call follows a daily interval.
TEST_F(UpstoxCandlesOverHttp, DailyBarsAskOnlyTheHistoricalRequest) {
  reply("/v3/historical-candle/NSE_INDEX%7CNifty%2050/days/1/2026-12-18/2026-12-17", 200,
        R"({"data":{"candles":[["2026-12-17T00:00:00+05:30",1,2,0.5,1.5,100,0]]}})");
  const auto bars = fetch("1D", 0);
  ASSERT_TRUE(bars) << bars.error();
  EXPECT_EQ(bars->size(), 1u);
  EXPECT_EQ(server_->requests().size(), 1u);
}

TEST_F(UpstoxCandlesOverHttp, EmptyTokenAndUnreachableHost) {
  // A token made only of blanks is empty after trimming, and the fetch must fail before anything
  // is sent.
  const auto empty = fetch("5m", 1, " \t ");
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error(), "Upstox Access Token is empty");
  EXPECT_TRUE(server_->requests().empty());

  // Port 1 on the loopback address stands for a host that refuses the connection. The error must
  // have some text but must not contain the token.
  endpoints_.v3_base = "http://127.0.0.1:1/v3";
  const auto unreachable = fetch("1D", 1);
  ASSERT_FALSE(unreachable);
  EXPECT_EQ(unreachable.error().find("tok"), std::string::npos);
  EXPECT_NE(unreachable.error(), "");
}

}  // namespace
}  // namespace tarvine
