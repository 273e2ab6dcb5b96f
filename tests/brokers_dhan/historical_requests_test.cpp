/*
 * Checks how a watchlist row, an interval and a day count become Dhan history requests, and how
 * the replies become bars, all without a network. plan_dhan_historical yields the instrument, its
 * type and the ready request bodies; that plan then sets up a DhanCandleCollector, which takes
 * replies one by one and hands over the bars through take_bars. Daily plans hold one request and
 * keep the reply's order. Intraday plans are cut into windows whose bars are merged by time, so
 * replies must be added in window order for the later one to win.
 */
#include "core/brokers/dhan/historical_requests.h"

#include <gtest/gtest.h>

namespace tarvine {
namespace {

// The window edges and dates expected below are worked out from this second, so changing it means
// working them out again.
constexpr std::int64_t kNow = 1734500000;  // 2024-12-18 11:03:20 IST

WatchlistSymbol row(std::string token, std::string symbol, std::string type) {
  WatchlistSymbol r;
  r.broker_token = std::move(token);
  r.amibroker_symbol = std::move(symbol);
  r.instrument_type = std::move(type);
  r.enabled = true;
  return r;
}

// Case and outer blanks don't count, as " day " and " 5M " show. Text that matches no known
// interval is not an error: "weekly", "30m" and the empty string all become one-minute requests.
TEST(DhanHistoricalIntervals, DailyAndIntradayMapping) {
  for (const char* daily : {"1D", "D", " day ", "DAILY", "d", "1d"}) {
    EXPECT_TRUE(dhan_is_daily_interval(daily)) << daily;
  }
  const std::pair<const char*, const char*> intraday[] = {
      {"1m", "1"},  {"30m", "1"}, {"", "1"},    {"1H", "60"}, {"60m", "60"}, {"60", "60"},
      {"5", "5"},   {" 5M ", "5"}, {"15m", "15"}, {"15", "15"}, {"25m", "25"}, {"weekly", "1"}};
  for (const auto& [text, interval] : intraday) {
    EXPECT_FALSE(dhan_is_daily_interval(text)) << text;
    EXPECT_EQ(dhan_intraday_interval(text), interval) << text;
  }
}

// The type comes from three things together: the row's own type, the segment in its token and, for
// index or stock derivatives, the start of the symbol. The last field says whether open interest
// is asked for, which is so for the futures and options here but not for the index and equity
// rows.
TEST(DhanHistoricalInstrumentType, Table) {
  const struct {
    const char* token;
    const char* symbol;
    const char* type;
    const char* instrument;
    bool oi;
  } cases[] = {
      {"", "NIFTY-I", "INDEX", "INDEX", false},
      {"NSE_EQ:2885", "RELIANCE", "EQ", "EQUITY", false},
      {"BSE_EQ:500325", "RELIANCE", "EQ", "EQUITY", false},
      {"NSE_FNO:1234", "NIFTY24DECFUT", "FUT", "FUTIDX", true},
      {"NSE_FNO:1234", "TCS24DECFUT", "FUT", "FUTSTK", true},
      {"NSE_FNO:1234", "NIFTY24DEC24500CE", "OPT", "OPTIDX", true},
      {"NSE_FNO:1234", "TCS24DEC4000CE", "OPT", "OPTSTK", true},
      {"NSE_FNO:1234", "NIFTYNXT50", "FUT", "FUTIDX", true},
      {"NSE_FNO:1234", " banknifty-24dec ", "FUT", "FUTIDX", true},
      {"NSE_FNO:1234", "NIFTYBEES", "FUT", "FUTSTK", true},
      {"BSE_FNO:1", "SENSEX24DECFUT", "FUT", "FUTIDX", true},
      {"MCX_COMM:9", "CRUDEOIL", "OPT", "OPTFUT", true},
      {"MCX_COMM:9", "CRUDEOIL", "FUT", "FUTCOM", true},
      {"NSE_FNO:35001", "NIFTY-I", "FUT", "FUTIDX", true},  // the mapped front contract
      {"MCX_COMM:9", "CRUDEOIL-I", "FUT", "FUTCOM", true},
  };
  // Going through the whole plan means that each row must also resolve to an instrument. The first
  // row has no token and resolves by its symbol alone.
  for (const auto& c : cases) {
    const auto plan = plan_dhan_historical(row(c.token, c.symbol, c.type), "1m", 1, kNow);
    ASSERT_TRUE(plan) << c.symbol;
    EXPECT_EQ(plan->type, (DhanInstrumentType{c.instrument, c.oi})) << c.symbol;
  }
  EXPECT_TRUE(dhan_is_index_underlying("FINNIFTY"));
  EXPECT_TRUE(dhan_is_index_underlying("midcpnifty-i"));
  // Starting with an index name is not enough: NIFTYIT is refused here, just as NIFTYBEES counts
  // as a stock future in the table, while NIFTY24DECFUT is an index future.
  EXPECT_FALSE(dhan_is_index_underlying("NIFTYIT"));
  EXPECT_FALSE(dhan_is_index_underlying(""));
}

// The symbol NIFTY-I alone would resolve to the index, so the bodies must show the segment and id
// from the token instead.
TEST(DhanHistoricalPlan, ContinuousRowFetchesItsMappedContract) {
  const auto plan = plan_dhan_historical(row("NSE_FNO:35001", "NIFTY-I", "FUT"), "1D", 5, kNow);
  ASSERT_TRUE(plan) << plan.error();
  EXPECT_EQ(plan->instrument, (DhanInstrument{"NSE_FNO", "35001"}));
  ASSERT_EQ(plan->requests.size(), 1u);
  EXPECT_NE(plan->requests[0].body.find(R"("exchangeSegment":"NSE_FNO")"), std::string::npos);
  EXPECT_NE(plan->requests[0].body.find(R"("securityId":"35001")"), std::string::npos);
}

TEST(DhanHistoricalPlan, UnresolvedRowFails) {
  const auto plan = plan_dhan_historical(row("RELIANCE", "RELIANCE", "EQ"), "1m", 5, kNow);
  ASSERT_FALSE(plan);
  EXPECT_EQ(plan.error(), "Could not resolve Dhan (exchange_segment, security_id) for 'RELIANCE'");
}

TEST(DhanHistoricalPlan, DailyBody) {
  // Zero days is treated as one, so both passes expect the same body. From 2024-12-18 one day back
  // gives the 17th, and toDate is the day after the current India date, the 19th.
  for (std::uint32_t days : {0u, 1u}) {
    const auto plan = plan_dhan_historical(row("", "NIFTY-I", "INDEX"), " Day ", days, kNow);
    ASSERT_TRUE(plan);
    ASSERT_TRUE(plan->daily);
    ASSERT_EQ(plan->requests.size(), 1u);
    EXPECT_EQ(plan->requests[0].path, "/charts/historical");
    EXPECT_EQ(plan->requests[0].body,
              R"({"exchangeSegment":"IDX_I","expiryCode":0,"fromDate":"2024-12-17",)"
              R"("instrument":"INDEX","oi":false,"securityId":"13","toDate":"2024-12-19"})");
  }
}

TEST(DhanHistoricalPlan, IntradayWindowsAndBodies) {
  // A window spans at most 85 days, or 7,344,000 seconds, and the next one starts a second after
  // it ends, so no second is asked for twice. For 86 days the start is 1734500000 - 7430400 =
  // 1727069600; the first window ends at 1734413600 and the second runs from 1734413601 to kNow.
  const struct {
    std::uint32_t days;
    std::vector<DhanWindow> windows;
  } cases[] = {
      {0, {{kNow - 86'400, kNow}}},
      {85, {{kNow - 7'344'000, kNow}}},
      {86, {{1727069600, 1734413600}, {1734413601, kNow}}},
      {200, {{1717220000, 1724564000}, {1724564001, 1731908001}, {1731908002, kNow}}},
  };
  for (const auto& c : cases) {
    // Applies the same minimum of one day as the planner, so the zero-day case compares equal
    // windows.
    const std::int64_t from = kNow - std::int64_t{std::max(c.days, 1u)} * 86'400;
    EXPECT_EQ(dhan_intraday_windows(from, kNow), c.windows) << c.days;
    const auto plan = plan_dhan_historical(row("NSE_FNO:1234", "NIFTY24DECFUT", "FUT"), "5m", c.days, kNow);
    ASSERT_TRUE(plan);
    EXPECT_FALSE(plan->daily);
    ASSERT_EQ(plan->requests.size(), c.windows.size()) << c.days;
    for (const auto& request : plan->requests) EXPECT_EQ(request.path, "/charts/intraday");
  }
  const auto plan = plan_dhan_historical(row("NSE_FNO:1234", "NIFTY24DECFUT", "FUT"), "5m", 86, kNow);
  ASSERT_TRUE(plan);
  // The second window's start, 1734413601, is 86399 seconds before kNow, hence 11:03:21 on the
  // previous day in India time. Intraday bodies carry times of day and an interval, and leave out
  // the expiryCode of daily ones.
  EXPECT_EQ(plan->requests[1].body,
            R"({"exchangeSegment":"NSE_FNO","fromDate":"2024-12-17 11:03:21","instrument":"FUTIDX",)"
            R"("interval":"5","oi":true,"securityId":"1234","toDate":"2024-12-18 11:03:20"})");
  EXPECT_TRUE(dhan_intraday_windows(kNow, kNow).empty());
}

// The newer bar stands first on purpose: daily collecting must leave it there, while intraday
// collecting must move it to the end.
const char* kCandles =
    R"({"open":[1,2],"high":[1,2],"low":[1,2],"close":[1,2],"volume":[10,20],"timestamp":[1734500060,1734500000]})";

TEST(DhanCandleCollector, DailyReplies) {
  const auto plan = plan_dhan_historical(row("NSE_EQ:1", "X", "EQ"), "1D", 5, kNow).value();
  // An HTTP 200 can still be a failure when the JSON holds an error code or a failed status. An
  // object with empty data is a success with no bars, and an empty error body leaves the message
  // ending after the colon.
  const struct {
    int status;
    const char* body;
    std::optional<std::string> error;
    std::size_t bars;
  } cases[] = {
      {200, kCandles, std::nullopt, 2},
      {200, R"({"data":{}})", std::nullopt, 0},
      {401, "denied", std::string("Dhan historical API failed: denied"), 0},
      {500, "", std::string("Dhan historical API failed: "), 0},
      {200, R"({"errorCode":"DH-905","errorMessage":"bad"})",
       std::string(R"(Dhan historical API failed: {"errorCode":"DH-905","errorMessage":"bad"})"), 0},
      {200, R"({"status":"failed"})", std::string(R"(Dhan historical API failed: {"status":"failed"})"), 0},
  };
  for (const auto& c : cases) {
    // A fresh collector for each case keeps bars or errors of one reply out of the next.
    DhanCandleCollector collector(plan);
    const auto status = collector.add_reply(c.status, c.body);
    if (c.error) {
      ASSERT_FALSE(status.ok()) << c.body;
      EXPECT_EQ(status.error(), *c.error);
      continue;
    }
    ASSERT_TRUE(status.ok()) << status.error();
    const auto bars = collector.take_bars();
    ASSERT_EQ(bars.size(), c.bars);
    if (c.bars == 2) {
      EXPECT_EQ(bars[0].time_secs, 1734500060);  // reply order kept
    }
  }
  DhanCandleCollector collector(plan);
  // A daily plan has just this one reply, so text that is not JSON fails the call; an intraday
  // plan skips such a window.
  EXPECT_FALSE(collector.add_reply(200, "not json").ok());  // the decoder's own text
}

// The plan covers 200 days and so has three windows, one for each reply. The first and third both
// hold a bar at 1734500000, and the third's close of 9 must replace the first's 2. The third also
// nests its columns under "data" and has no volume, and is still read.
TEST(DhanCandleCollector, IntradayRepliesMergeByTime) {
  const auto plan = plan_dhan_historical(row("NSE_EQ:1", "X", "EQ"), "1m", 200, kNow).value();
  DhanCandleCollector collector(plan);
  ASSERT_TRUE(collector.add_reply(200, kCandles).ok());
  ASSERT_TRUE(collector.add_reply(200, "<html>busy</html>").ok());  // skipped window
  ASSERT_TRUE(collector.add_reply(200,
      R"({"status":"success","data":{"open":[9],"high":[9],"low":[9],"close":[9],"timestamp":[1734500000]}})").ok());
  const auto bars = collector.take_bars();
  ASSERT_EQ(bars.size(), 2u);
  EXPECT_EQ(bars[0].time_secs, 1734500000);
  EXPECT_EQ(bars[0].close, 9);  // the later window's bar
  EXPECT_EQ(bars[1].time_secs, 1734500060);

  // A null error means that the reply is accepted. Status 299 passes because it is in the 2xx
  // range, and its empty body is skipped as not being JSON. The mere presence of errorMessage is a
  // failure, even when it is null, whereas the status text is compared with its case, so "FAILED"
  // is not one.
  const struct {
    int status;
    const char* body;
    const char* error;
  } failures[] = {
      {401, "nope", "Dhan intraday API HTTP 401 Unauthorized for X (NSE_EQ:1 / EQUITY): nope"},
      {299, "", nullptr},
      {499, "x", "Dhan intraday API HTTP 499 <unknown status code> for X (NSE_EQ:1 / EQUITY): x"},
      {200, R"({"errorMessage":null})", R"(Dhan intraday API error for X (NSE_EQ:1 / EQUITY): {"errorMessage":null})"},
      {200, R"({"errorCode":1})", R"(Dhan intraday API error for X (NSE_EQ:1 / EQUITY): {"errorCode":1})"},
      {200, R"({"status":"failed"})", R"(Dhan intraday API error for X (NSE_EQ:1 / EQUITY): {"status":"failed"})"},
      {200, R"({"status":"FAILED"})", nullptr},
  };
  for (const auto& f : failures) {
    DhanCandleCollector one(plan);
    const auto status = one.add_reply(f.status, f.body);
    if (!f.error) {
      EXPECT_TRUE(status.ok()) << f.body;
      continue;
    }
    ASSERT_FALSE(status.ok()) << f.body;
    EXPECT_EQ(status.error(), f.error);
  }
  
}

}  // namespace
}  // namespace tarvine
