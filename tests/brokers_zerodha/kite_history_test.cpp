/*
 * Pins the pure parts of the Zerodha history fetch, with no network: interval text to name and
 * window length, timestamp parsing, splitting a span of days into windows, building the request,
 * and reading the reply into bars. The tests follow the order a fetch uses them, since the
 * interval sets the window length, a window goes into the request, and the reply fills a map keyed
 * by UTC seconds. That map is passed in by the caller, so replies for several windows can merge
 * into it. Expected values are literals, so a changed rule shows up here as a changed number.
 */
#include "core/brokers/zerodha/kite_history.h"

#include <gtest/gtest.h>

namespace tarvine {
namespace {

using ist::CivilDate;

// Matching ignores case ("5M", "1D"), but anything unrecognised, the empty text included, falls
// back to one-minute candles with 60-day windows instead of failing.
TEST(KiteInterval, TextsMapToNamesAndWindowLengths) {
  const struct {
    const char* text;
    const char* name;
    std::uint32_t days;
  } cases[] = {
      {"3", "3minute", 100},   {"3m", "3minute", 100},     {"5M", "5minute", 100},
      {"10minute", "10minute", 100}, {"15m", "15minute", 200}, {"30", "30minute", 200},
      {"60", "60minute", 400}, {"1h", "60minute", 400},    {"60minute", "60minute", 400},
      {"1D", "day", 2000},     {"d", "day", 2000},         {"day", "day", 2000},
      {"1m", "minute", 60},    {"1", "minute", 60},        {"minute", "minute", 60},
      {"daily", "minute", 60}, {"", "minute", 60},         {" 5m", "minute", 60},  // not trimmed
  };
  for (const auto& c : cases) {
    EXPECT_EQ(kite_interval(c.text), (KiteInterval{c.name, c.days})) << c.text;
  }
}

TEST(KiteTimestamp, Rfc3339ThenOffsetWithoutColon) {
  // The valid texts below all name this instant, so just the offset differs: +05:30 is 5.5 * 3600
  // = 19800 seconds.
  const std::int64_t t = 1'704'167'100;  // 2024-01-02T09:15:00+05:30
  EXPECT_EQ(parse_kite_timestamp("2024-01-02T09:15:00+0530"), (KiteTimestamp{t, 19800}));
  EXPECT_EQ(parse_kite_timestamp("2024-01-02T09:15:00+05:30"), (KiteTimestamp{t, 19800}));
  EXPECT_EQ(parse_kite_timestamp("2024-01-02T03:45:00Z"), (KiteTimestamp{t, 0}));
  EXPECT_EQ(parse_kite_timestamp("2024-01-02T04:45:00+0100"), (KiteTimestamp{t, 3600}));
  // Checks the sign and a day change: 22:15 on 1 January plus 5:30 is 03:45 UTC on 2 January.
  EXPECT_EQ(parse_kite_timestamp("2024-01-01T22:15:00-0530"), (KiteTimestamp{t, -19800}));
  // Without an offset the instant is unknown, so the text is refused, not taken as IST.
  EXPECT_EQ(parse_kite_timestamp("2024-01-02 09:15:00"), std::nullopt);
  EXPECT_EQ(parse_kite_timestamp(""), std::nullopt);
  EXPECT_EQ(parse_kite_timestamp("yesterday"), std::nullopt);
}

TEST(KiteDates, MinusDaysAndWindows) {
  using std::chrono::days;
  EXPECT_EQ(date_minus_days({2024, 3, 1}, days(1)), (CivilDate{2024, 2, 29}));
  EXPECT_EQ(date_minus_days({2024, 1, 5}, days(0)), (CivilDate{2024, 1, 5}));
  // 365 days reach the same date a year earlier because 29 February 2024 is not in between.
  EXPECT_EQ(date_minus_days({2024, 1, 5}, days(365)), (CivilDate{2023, 1, 5}));
  // Far beyond the calendar: its first day, not a crash.
  EXPECT_EQ(date_minus_days({2024, 1, 5}, std::chrono::seconds::max()), (CivilDate{-32767, 1, 1}));

  const CivilDate today{2024, 6, 30};
  EXPECT_EQ(kite_history_windows(today, 1, 100), (std::vector<KiteWindow>{{today, today}}));
  // Zero days counts as one, so there is a window even then.
  EXPECT_EQ(kite_history_windows(today, 0, 60), (std::vector<KiteWindow>{{today, today}}));
  // The count includes today: five days are 26 to 30 June.
  EXPECT_EQ(kite_history_windows(today, 5, 60),
            (std::vector<KiteWindow>{{{2024, 6, 26}, today}}));
  // 200 days in windows of 60 give 60 + 60 + 60 + 20, oldest first, so the short window is the one
  // ending today.
  const auto four = kite_history_windows(today, 200, 60);
  ASSERT_EQ(four.size(), 4u);
  EXPECT_EQ(four[0].first, date_minus_days(today, days(199)));
  EXPECT_EQ(four[0].last, date_minus_days(today, days(140)));
  EXPECT_EQ(four[3].first, date_minus_days(today, days(19)));
  EXPECT_EQ(four[3].last, today);
  // Windows must meet without a gap or an overlap, or days would be lost or fetched twice.
  for (std::size_t i = 1; i < four.size(); ++i) {
    EXPECT_EQ(ist::days_from_civil(four[i].first), ist::days_from_civil(four[i - 1].last) + 1);
  }
  // Six full windows cover 360 days; the other five need a seventh.
  EXPECT_EQ(kite_history_windows(today, 365, 60).size(), 7u);
}

TEST(KiteHistoryRequest, UrlQueryAndHeaders) {
  // The padded key and token must come out trimmed, and the window's two dates must widen to the
  // first and last second of their days.
  const auto request = kite_history_request("https://kite.test", 256265, "5minute",
                                            {{2024, 1, 1}, {2024, 1, 2}}, " key ", " tok ");
  EXPECT_EQ(request.method, "GET");
  EXPECT_EQ(request.url,
            "https://kite.test/instruments/historical/256265/5minute?from=2024-01-01+00%3A00%3A00"
            "&to=2024-01-02+23%3A59%3A59&oi=1");
  EXPECT_EQ(request.headers, (HttpHeaders{{"X-Kite-Version", "3"}, {"Authorization", "token key:tok"}}));
  // Authorization needs both parts; if either is blank the header is left out, not sent half
  // filled.
  EXPECT_EQ(kite_headers("", "tok"), (HttpHeaders{{"X-Kite-Version", "3"}}));
  EXPECT_EQ(kite_headers("key", "  "), (HttpHeaders{{"X-Kite-Version", "3"}}));
}

TEST(KiteCandles, ReplyRowsAndFailures) {
  std::map<std::int64_t, Bar> bars;
  // Of these eight rows three bars remain. The five-element row, the two with an unusable time and
  // the object are skipped, and the last row shares its second with the first.
  const std::string body = R"({"status":"success","data":{"candles":[
      ["2024-01-02T09:15:00+0530", 100, 101.5, 99.5, 100.5, 1.7],
      ["2024-01-02T09:16:00+05:30", 100.5, "x", null, 101, 12, 345],
      ["2024-01-02T09:17:00+0530", 1, 2, 3, 4],
      ["bad time", 1, 2, 3, 4, 5],
      [12, 1, 2, 3, 4, 5],
      {"t": 1},
      ["2024-01-02T09:18:00+0530", "o", 2, 3, 4, -5, 1e30],
      ["2024-01-02T09:15:00+0530", 200, 201, 199, 200, 18446744073709551615]
  ]}})";
  ASSERT_TRUE(read_kite_candles(200, body, bars).ok());
  ASSERT_EQ(bars.size(), 3u);
  const Bar& first = bars.at(1'704'167'100);
  EXPECT_EQ(first.open, 200) << "a later candle of the same second replaces the earlier one";
  // The largest 64-bit value must survive exactly, which a detour through a double would not
  // allow.
  EXPECT_EQ(first.volume, 18446744073709551615ull);
  // Date and time are packed as decimal digits of the IST wall clock: 09:15:00 becomes 91500.
  EXPECT_EQ(first.date, 20240102u);
  EXPECT_EQ(first.time, 91500u);
  const Bar& second = bars.at(1'704'167'160);
  // The text "x" and the null both take the row's open, 100.5.
  EXPECT_EQ(second.high, 100.5);
  EXPECT_EQ(second.low, 100.5);
  EXPECT_EQ(second.close, 101);
  EXPECT_EQ(second.volume, 12u);
  EXPECT_EQ(second.open_interest, 345u);
  // This is the 09:18 row, 180 seconds after the first. Its unreadable open becomes 0, the
  // negative volume is raised to 0, and 1e30 is capped at the 64-bit maximum.
  const Bar& fourth = bars.at(1'704'167'280);
  EXPECT_EQ(fourth.open, 0);
  EXPECT_EQ(fourth.volume, 0u);
  EXPECT_EQ(fourth.open_interest, 18446744073709551615ull);

  std::map<std::int64_t, Bar> one;
  // Six elements are enough, as open interest is optional. A fractional volume is cut, not
  // rounded: 1.7 gives 1.
  ASSERT_TRUE(read_kite_candles(200, R"({"status":"success","data":{"candles":[["2024-01-02T09:15:00+0530",1,2,3,4,1.7]]}})", one).ok());
  EXPECT_EQ(one.begin()->second.volume, 1u);

  // A reply fails on a bad HTTP status or a bad "status" field, even if the other one looks fine.
  // The server's message is used when it is a string; otherwise a general text stands in.
  const struct {
    int status;
    const char* body;
    const char* error;
  } failures[] = {
      {200, R"({"status":"error","message":"Invalid token"})", "Invalid token (200 OK)"},
      {403, R"({"status":"error","message":"Incorrect api_key"})", "Incorrect api_key (403 Forbidden)"},
      {200, "<html>busy</html>", "Zerodha historical fetch error (200 OK)"},
      {500, R"({"status":"success","data":{}})", "Zerodha historical fetch error (500 Internal Server Error)"},
      {429, R"({"status":"error","message":5})", "Zerodha historical fetch error (429 Too Many Requests)"},
      {299, R"({"status":"error"})", "Zerodha historical fetch error (299 <unknown status code>)"},
  };
  for (const auto& f : failures) {
    std::map<std::int64_t, Bar> none;
    const auto status = read_kite_candles(f.status, f.body, none);
    ASSERT_FALSE(status.ok()) << f.body;
    EXPECT_EQ(status.error(), f.error);
  }
  // Success without candles, or with candles that are not an array, means no data and is not an
  // error.
  std::map<std::int64_t, Bar> empty;
  EXPECT_TRUE(read_kite_candles(200, R"({"status":"success"})", empty).ok());
  EXPECT_TRUE(read_kite_candles(200, R"({"status":"success","data":{"candles":{}}})", empty).ok());
  EXPECT_TRUE(empty.empty());
}

}  // namespace
}  // namespace tarvine
