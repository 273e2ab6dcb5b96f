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

WatchlistSymbol row(std::string token, std::string host = "") {
  WatchlistSymbol r;
  r.broker_token = std::move(token);
  r.amibroker_symbol = std::move(host);
  r.enabled = true;
  return r;
}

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
  const auto minutes = plan_upstox_candles("https://api.upstox.com/v3", row("NIFTY"), "5m", 5, kNow);
  EXPECT_EQ(minutes.historical_url,
            "https://api.upstox.com/v3/historical-candle/NSE_INDEX%7CNifty%2050/minutes/5/2026-12-18/2026-12-13");
  EXPECT_EQ(minutes.intraday_url,
            "https://api.upstox.com/v3/historical-candle/intraday/NSE_INDEX%7CNifty%2050/minutes/5");
  const auto daily = plan_upstox_candles("B", row("NSE_EQ:INE002A01018"), "1D", 0, kNow);
  EXPECT_EQ(daily.historical_url, "B/historical-candle/NSE_EQ%7CINE002A01018/days/1/2026-12-18/2026-12-17");
  EXPECT_EQ(daily.intraday_url, std::nullopt);
  EXPECT_EQ(plan_upstox_candles("B", row("X"), "1h", 1, kNow).intraday_url,
            "B/historical-candle/intraday/X/hours/1");
}

TEST(UpstoxCandleRequests, ParsesRowsAndSkipsBadOnes) {
  const auto reply = nlohmann::json::parse(R"({"status":"success","data":{"candles":[
    ["2024-01-02T09:16:00+05:30", 10, 12.5, 9, 11, 1000, 7],
    ["2024-01-02 09:15:00+05:30", 1.5, 2, 1, 1.75, 1234.0],
    ["2024-01-02T09:17:00", 1, 1, 1, 1, 1, 1],
    ["2024-01-02T09:18:00Z", 1, 1, 1, 1],
    ["2024-01-02T03:49:00.5z", "x", null, 3, 4, -5, 2.5],
    "not a row",
    [123, 1, 1, 1, 1, 1]
  ]}})");
  EXPECT_EQ(parse_upstox_candles(reply),
            (std::vector<Bar>{bar_at("2024-01-02T09:16:00+05:30", 10, 12.5, 9, 11, 1000, 7),
                              bar_at("2024-01-02T09:15:00+05:30", 1.5, 2, 1, 1.75, 0, 0),
                              bar_at("2024-01-02T03:49:00Z", 0, 0, 3, 4, 0, 0)}));
  EXPECT_EQ(parse_upstox_candles(reply)[0].time, 91600u);
  EXPECT_EQ(parse_upstox_candles(reply)[0].date, 20240102u);
  for (const char* text : {R"({"data":{}})", R"({"data":{"candles":{}}})", "[]", "null"}) {
    EXPECT_TRUE(parse_upstox_candles(nlohmann::json::parse(text)).empty()) << text;
  }
}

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
  const auto not_json = upstox_candle_reply(502, "<html>bad gateway</html>");
  ASSERT_FALSE(not_json);
  EXPECT_EQ(not_json.error().rfind("error decoding response body: ", 0), 0u) << not_json.error();
}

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
  static std::string decoded(std::string path) {
    for (auto [from, to] : {std::pair{"%7C", "|"}, std::pair{"%20", " "}}) {
      for (auto at = path.find(from); at != std::string::npos; at = path.find(from)) path.replace(at, 3, to);
    }
    return path;
  }

  // A fresh server: scripted replies of one route queue up otherwise.
  void restart() {
    server_.reset();
    auto server = fakes::FakeHttpServer::start();
    ASSERT_TRUE(server) << server.error();
    server_ = std::move(*server);
    endpoints_.v3_base = server_->base_url() + "/v3";
  }

  Result<std::vector<Bar>> fetch(std::string interval, std::uint32_t days, std::string token = "tok") {
    BrokerCredentials credentials;
    credentials.broker_type = BrokerType::upstox;
    credentials.access_token = std::move(token);
    return run_sync(fetch_upstox_candles(*runtime_, endpoints_, credentials, row("NIFTY"),
                                         std::move(interval), days, kNow));
  }

  std::unique_ptr<fakes::FakeHttpServer> server_;
  std::unique_ptr<Runtime> runtime_;
  UpstoxEndpoints endpoints_;
};

constexpr const char* kHistorical5m =
    "/v3/historical-candle/NSE_INDEX%7CNifty%2050/minutes/5/2026-12-18/2026-12-13";
constexpr const char* kIntraday5m = "/v3/historical-candle/intraday/NSE_INDEX%7CNifty%2050/minutes/5";

TEST_F(UpstoxCandlesOverHttp, MergesBothRepliesWithIntradayWinning) {
  reply(kHistorical5m, 200, R"({"status":"success","data":{"candles":[
      ["2026-12-17T09:20:00+05:30",3,3,3,3,30],["2026-12-17T09:15:00+05:30",1,1,1,1,10]]}})");
  reply(kIntraday5m, 200, R"({"status":"success","data":{"candles":[
      ["2026-12-18T09:15:00+05:30",5,5,5,5,50],["2026-12-17T09:20:00+05:30",4,4,4,4,40,2]]}})");
  const auto bars = fetch(" 5m ", 5, "  tok \t");
  ASSERT_TRUE(bars) << bars.error();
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
  } cases[] = {
      {"historical fails, intraday gives bars", 401, refused, 200, one_bar, "", 1},
      {"intraday fails, historical gives bars", 200, one_bar, 500, "{}", "", 1},
      {"both fail: the first failure", 401, refused, 500, "{}", "Upstox HTTP 401 Unauthorized: Invalid token", 0},
      {"one fails, the other is empty", 200, R"({"data":{"candles":[]}})", 500, "{}",
       "Upstox HTTP 500 Internal Server Error: {}", 0},
      {"both empty", 200, "{}", 200, R"({"data":{}})", "", 0},
  };
  for (const auto& c : cases) {
    restart();
    reply(kHistorical5m, c.historical_status, c.historical);
    reply(kIntraday5m, c.intraday_status, c.intraday);
    const auto got = fetch("5", 5);
    EXPECT_EQ(server_->requests().size(), 2u) << c.label;  // the second is sent even after a failure
    if (c.error.empty()) {
      ASSERT_TRUE(got) << c.label << ": " << got.error();
      EXPECT_EQ(got->size(), c.bars) << c.label;
    } else {
      ASSERT_FALSE(got) << c.label;
      EXPECT_EQ(got.error(), c.error) << c.label;
    }
  }
}

TEST_F(UpstoxCandlesOverHttp, DailyBarsAskOnlyTheHistoricalRequest) {
  reply("/v3/historical-candle/NSE_INDEX%7CNifty%2050/days/1/2026-12-18/2026-12-17", 200,
        R"({"data":{"candles":[["2026-12-17T00:00:00+05:30",1,2,0.5,1.5,100,0]]}})");
  const auto bars = fetch("1D", 0);
  ASSERT_TRUE(bars) << bars.error();
  EXPECT_EQ(bars->size(), 1u);
  EXPECT_EQ(server_->requests().size(), 1u);
}

TEST_F(UpstoxCandlesOverHttp, EmptyTokenAndUnreachableHost) {
  const auto empty = fetch("5m", 1, " \t ");
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error(), "Upstox Access Token is empty");
  EXPECT_TRUE(server_->requests().empty());

  endpoints_.v3_base = "http://127.0.0.1:1/v3";
  const auto unreachable = fetch("1D", 1);
  ASSERT_FALSE(unreachable);
  EXPECT_EQ(unreachable.error().find("tok"), std::string::npos);
  EXPECT_NE(unreachable.error(), "");
}

}  // namespace
}  // namespace tarvine
