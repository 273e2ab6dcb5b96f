/*
 * Builds FYERS history requests and parses their replies with no network involved, since the
 * current time and the reply body are passed in. The tests follow one exchange in order: the
 * interval text becomes a resolution, the request gets its URL and authorization header, and the
 * reply becomes sorted bars or an error naming the ticker.
 */
#include "core/brokers/fyers/history_requests.h"

#include <gtest/gtest.h>

#include "core/base/ist.h"

namespace tarvine {
namespace {

// 2024-12-18 10:00:00 India time.
constexpr std::int64_t kNow = 1734496200;

// Case and outer blanks do not matter, so " 15M " gives 15. Text without a resolution of its own
// falls back to one minute, even longer intervals such as 10m and weekly.
TEST(FyersHistoryResolution, IntervalTable) {
  const std::pair<const char*, const char*> cases[] = {
      {"5", "5"},   {"5m", "5"},   {" 15M ", "15"}, {"15", "15"},  {"30m", "30"}, {"30", "30"},
      {"60", "60"}, {"60m", "60"}, {"1h", "60"},    {"1D", "D"},   {"d", "D"},    {"Day", "D"},
      {"daily", "D"}, {"1m", "1"}, {"1", "1"},      {"3m", "1"},   {"10m", "1"},  {"1min", "1"},
      {"", "1"},    {"weekly", "1"},
  };
  for (const auto& [interval, resolution] : cases) {
    EXPECT_EQ(fyers_history_resolution(interval), resolution) << "'" << interval << "'";
  }
}

TEST(FyersHistoryRequest, QueryInOrderAndAuthorization) {
  BrokerCredentials credentials = default_broker_credentials(BrokerType::fyers);
  credentials.api_key = "APP-100";
  credentials.access_token = "tok";
  const auto request = fyers_history_request("https://h/data", credentials, "NSE:M&M-EQ", "5m", 2, kNow);
  EXPECT_EQ(request.method, "GET");
  // The ticker is percent-encoded, without which the & in M&M would start a new parameter. The
  // range counts back from the India date of kNow: two days before 2024-12-18 is 2024-12-16.
  EXPECT_EQ(request.url,
            "https://h/data/history?symbol=NSE%3AM%26M-EQ&resolution=5&date_format=1"
            "&range_from=2024-12-16&range_to=2024-12-18&cont_flag=1");
  ASSERT_EQ(request.headers.size(), 1u);
  EXPECT_EQ(request.headers[0], (std::pair<std::string, std::string>{"Authorization", "APP-100:tok"}));
  // Zero days counts as one.
  EXPECT_NE(fyers_history_request("b", credentials, "T", "1D", 0, kNow).url.find("range_from=2024-12-17"),
            std::string::npos);
}

TEST(FyersHistoryReply, CandlesBecomeSortedBars) {
  const std::string body = R"({"s":"ok","candles":[
      [1734496260, 10.5, 11, 10, 10.75, 1200, 55],
      [1734496200, 10, 10.5, 9.5, 10.5, 1000],
      [1734496200, 1, 2, 3, 4, 5],
      [1734496320.0, 1, 2, 3, 4, 5],
      [0, 1, 2, 3, 4, 5],
      [1734496380, 1, 2, 3, 4],
      "junk",
      [1734496440, "x", null, 3, 4, -7, 1.9e30],
      [1734496500, 1, 2, 3, 4, 99.9, 3.7]]})";
  auto bars = parse_fyers_history_reply("NSE:SBIN-EQ", body, kNow);
  ASSERT_TRUE(bars) << bars.error();
  // Five of the nine entries survive. Dropped are the time written as 1734496320.0, the time 0,
  // the entry with only five elements and the string.
  ASSERT_EQ(bars->size(), 5u);
  // Equal times keep reply order.
  EXPECT_EQ((*bars)[0].time_secs, 1734496200);
  EXPECT_EQ((*bars)[0].volume, 1000u);
  EXPECT_EQ((*bars)[0].open_interest, 0u);
  // Date and time are digits packed in India time: 2024-12-18 10:00:00 becomes 20241218 and
  // 100000.
  EXPECT_EQ((*bars)[0].date, 20241218u);
  EXPECT_EQ((*bars)[0].time, 100000u);
  EXPECT_EQ((*bars)[1].volume, 5u);
  EXPECT_EQ((*bars)[2].time_secs, 1734496260);
  EXPECT_DOUBLE_EQ((*bars)[2].open, 10.5);
  EXPECT_DOUBLE_EQ((*bars)[2].close, 10.75);
  EXPECT_EQ((*bars)[2].open_interest, 55u);
  // A bad value does not drop the bar: the text and the null read as 0, the volume of -7 becomes
  // 0, and 1.9e30 stops at the largest 64-bit count.
  const Bar& odd = (*bars)[3];
  EXPECT_DOUBLE_EQ(odd.open, 0);
  EXPECT_DOUBLE_EQ(odd.high, 0);
  EXPECT_EQ(odd.volume, 0u);
  EXPECT_EQ(odd.open_interest, UINT64_MAX);
  // Fractional counts are cut, not rounded: 99.9 gives 99.
  EXPECT_EQ((*bars)[4].volume, 99u);
  EXPECT_EQ((*bars)[4].open_interest, 3u);
}

// The bar keeps its own time_secs; only the date and time digits are taken from kNow.
TEST(FyersHistoryReply, TimeBeyondTheCalendarIsDatedNow) {
  auto bars = parse_fyers_history_reply("T", R"({"s":"ok","candles":[[9000000000000000,1,1,1,1,1]]})", kNow);
  ASSERT_TRUE(bars);
  ASSERT_EQ(bars->size(), 1u);
  EXPECT_EQ((*bars)[0].time_secs, 9000000000000000);
  EXPECT_EQ((*bars)[0].date, 20241218u);
  EXPECT_EQ((*bars)[0].time, 100000u);
}

// Only the exact text ok counts as success, so OK is an error. Missing or non-array candles under
// ok mean an empty list, and a message that is not text, such as 401, gives way to the general
// wording.
TEST(FyersHistoryReply, StatusAndErrors) {
  struct Case {
    const char* body;
    const char* error;  // nullptr: an empty list
  };
  const Case cases[] = {
      {R"({"s":"ok","candles":[]})", nullptr},
      {R"({"s":"ok"})", nullptr},
      {R"({"s":"ok","candles":{}})", nullptr},
      {R"({"s":"error","message":"Invalid symbol"})", "FYERS history error for NSE:X-EQ: Invalid symbol"},
      {R"({"s":"error","message":401})", "FYERS history error for NSE:X-EQ: FYERS history error"},
      {R"({"s":"OK","candles":[]})", "FYERS history error for NSE:X-EQ: FYERS history error"},
      {R"({"code":-16})", "FYERS history error for NSE:X-EQ: FYERS history error"},
      {R"([1])", "FYERS history error for NSE:X-EQ: FYERS history error"},
  };
  for (const auto& c : cases) {
    auto bars = parse_fyers_history_reply("NSE:X-EQ", c.body, kNow);
    if (c.error == nullptr) {
      ASSERT_TRUE(bars) << c.body << ": " << bars.error();
      EXPECT_TRUE(bars->empty()) << c.body;
    } else {
      ASSERT_FALSE(bars) << c.body;
      EXPECT_EQ(bars.error(), c.error);
    }
  }
  EXPECT_FALSE(parse_fyers_history_reply("T", "<html>", kNow));
}

}  // namespace
}  // namespace tarvine
