// Chart-history replies as bars, the resolution table, and resampling.
#include "core/brokers/aliceblue/candles.h"

#include <limits>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tarvine {
namespace {

constexpr std::int64_t k0915 = 1714621500;  // 2024-05-02 09:15:00 India time

// Wraps the elements in the reply's envelope. A mistyped row makes the parser throw, so it cannot
// pass as a skipped bar.
nlohmann::json reply_of(const std::string& elements) {
  return nlohmann::json::parse(R"({"stat":"Ok","result":[)" + elements + "]}");
}

TEST(AliceBlueCandles, TimeSpellings) {
  struct Case {
    const char* element;
    std::int64_t expected;  // 0: skipped
  };
  // Date texts are read as India time, while numbers and digit texts are epoch seconds or, when
  // large enough, milliseconds: 1714621500999.7 loses its last three digits and fraction to give
  // 1714621500. A bare date lands 33300 seconds, or 9 hours 15 minutes, before the constant. Zero,
  // negative and unreadable times give no bar, which is why 0 can mark a skipped row.
  const Case cases[] = {
      {R"({"Time":"2024-05-02 09:15:00","Open":1})", k0915},
      {R"({"Time":"2024-05-02T09:15:00","Open":1})", k0915},
      {R"({"Time":"02-05-2024 09:15:00","Open":1})", k0915},
      {R"({"Time":"2024-05-02 09:15:00.000+05:30","Open":1})", k0915},  // cut to 19 characters
      {R"({"time":" 2024-05-02 ","Open":1})", k0915 - 33300},           // a date: India midnight
      {R"({"Time":"1714621500","Open":1})", k0915},
      {R"({"Time":"1714621500000","Open":1})", k0915},
      {R"({"Time":1714621500,"Open":1})", k0915},
      {R"({"Time":1714621500000,"Open":1})", k0915},
      {R"({"Time":1714621500999.7,"Open":1})", k0915},
      {R"({"Time":"+1714621500","Open":1})", k0915},
      {R"({"Time":"99999999999999999999","Open":1})", 0},  // past 64 bits
      {R"({"Time":"","Open":1})", 0},
      {R"({"Time":"yesterday","Open":1})", 0},
      {R"({"Time":0,"Open":1})", 0},
      {R"({"Time":-5,"Open":1})", 0},
      {R"({"Time":"-5","Open":1})", 0},
      {R"({"Time":true,"Open":1})", 0},
      {R"({"Open":1})", 0},
      {R"(["2024-05-02 09:15:00",1])", 0},
  };
  for (const auto& c : cases) {
    const auto bars = parse_aliceblue_candles(reply_of(c.element));
    if (c.expected == 0) {
      EXPECT_TRUE(bars.empty()) << c.element;
      continue;
    }
    ASSERT_EQ(bars.size(), 1u) << c.element;
    EXPECT_EQ(bars[0].time_secs, c.expected) << c.element;
  }
}

TEST(AliceBlueCandles, PricesVolumeAndStamps) {
  // Keys may be capitalised or lower case, and values may be numbers or number texts. Volume drops
  // its fraction, so "1234.9" gives 1234; a negative one becomes 0, and 1e30 stops at the 64-bit
  // maximum.
  const auto bars = parse_aliceblue_candles(reply_of(
      R"({"Time":"2024-05-02 09:15:00","Open":"100.5","High":101,"Low":"99.25","Close":100.75,"Volume":"1234.9"},)"
      R"({"time":"2024-05-02 09:16:00","open":100,"high":99,"Volume":-3},)"
      R"({"Time":"2024-05-02 09:17:00","Open":" 100","Close":5,"Volume":1e30})"));
  ASSERT_EQ(bars.size(), 3u);
  // The last two fields are the India date and time written as plain numbers, so 09:15:00 is
  // 91500.
  EXPECT_EQ(bars[0], (Bar{k0915, 100.5, 101, 99.25, 100.75, 1234, 0, 20240502, 91500}));
  // No close: close = open; high and low widen to take in the open.
  EXPECT_EQ(bars[1], (Bar{k0915 + 60, 100, 100, 99, 100, 0, 0, 20240502, 91600}));
  // A price text with a blank is no price: open 0, and the bar spans 0 to 5.
  EXPECT_EQ(bars[2].open, 0.0);
  EXPECT_EQ(bars[2].high, 5.0);
  EXPECT_EQ(bars[2].low, 0.0);
  EXPECT_EQ(bars[2].volume, std::numeric_limits<std::uint64_t>::max());
}

TEST(AliceBlueCandles, ResultShapesAndStableOrder) {
  // The result may itself be JSON held in a string, which has to be parsed a second time.
  const auto from_text = parse_aliceblue_candles(nlohmann::json::parse(
      R"({"result":"[{\"Time\":1714621560,\"Open\":2},{\"Time\":1714621500,\"Open\":1},{\"Time\":1714621560,\"Open\":3}]"})"));
  ASSERT_EQ(from_text.size(), 3u);
  EXPECT_EQ(from_text[0].open, 1.0);
  EXPECT_EQ(from_text[1].open, 2.0);  // equal times keep their reply order; none is dropped
  EXPECT_EQ(from_text[2].open, 3.0);
  // Replies of the wrong shape give an empty list instead of an error, including a bare array of
  // otherwise good bars without the envelope.
  for (const char* reply : {R"({"result":"not json"})", R"({"result":{"Time":1}})", R"({"data":[]})",
                            R"([{"Time":1714621500,"Open":1}])", R"("text")"}) {
    EXPECT_TRUE(parse_aliceblue_candles(nlohmann::json::parse(reply)).empty()) << reply;
  }
}

TEST(AliceBlueCandles, FarTimesStayInsideTheCalendar) {
  const auto bars = parse_aliceblue_candles(reply_of(
      R"({"Time":18446744073709551615,"Open":1},{"Time":"9223372036854775807","Open":1},{"Time":-1e300,"Open":1})"));
  ASSERT_EQ(bars.size(), 2u);
  // Both times are capped at the signed 64-bit maximum, 9223372036854775807, and then divided by
  // 1000 as milliseconds. The negative one is dropped, so two bars remain.
  EXPECT_EQ(bars[0].time_secs, 9223372036854775);
  EXPECT_EQ(bars[1].time_secs, 9223372036854775);
  EXPECT_GT(bars[0].date, 0u);
  // Bucketing must also cope with such times; both bars share one bucket, and their volume is 0
  // because none was given.
  const auto out = resample_bars(bars, 60, "MCX");
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].volume, 0u);
}

TEST(AliceBlueCandles, ResolutionTable) {
  struct Case {
    const char* interval;
    AliceBlueChartResolution expected;
  };
  // Blanks and letter case do not matter, and "5" means the same as "5m". Intraday rows keep "1"
  // as the first part and put the minutes in the second. Intervals outside the table, such as "3m"
  // or an empty text, fall back to one minute.
  const Case cases[] = {{"d", {"D", 1}},     {" 1D ", {"D", 1}}, {"Day", {"D", 1}},
                        {"daily", {"D", 1}}, {"5", {"1", 5}},    {"5m", {"1", 5}},
                        {"15M", {"1", 15}},  {"30m", {"1", 30}}, {"60", {"1", 60}},
                        {"1h", {"1", 60}},   {"1m", {"1", 1}},   {"3m", {"1", 1}},
                        {"", {"1", 1}}};
  for (const auto& c : cases) EXPECT_EQ(aliceblue_chart_resolution(c.interval), c.expected) << c.interval;
}

// The date and time are left at 0, so a resampled bar that has them must have worked them out
// itself.
Bar minute(std::int64_t t, double open, double high, double low, double close, std::uint64_t volume) {
  return Bar{t, open, high, low, close, volume, 7, 0, 0};
}

TEST(AliceBlueResample, BucketsFromTheSessionOpen) {
  std::vector<Bar> nse;
  for (int i = 0; i < 15; ++i) {
    nse.push_back(minute(k0915 + i * 60, 100 + i, 101 + i, 99 - i, 100.5 + i, 10));
  }
  // The sixteenth minute is 09:30, the first one that belongs to the next bucket.
  nse.push_back(minute(k0915 + 15 * 60, 200, 201, 199, 200.5, 1));
  const auto fifteen = resample_bars(nse, 15, "NSE");
  ASSERT_EQ(fifteen.size(), 2u);
  // Open comes from the first bar and close from the last, 100.5 + 14 = 114.5. High is 101 + 14 =
  // 115, low is 99 - 14 = 85, and volume is 15 times 10.
  EXPECT_EQ(fifteen[0], (Bar{k0915, 100, 115, 85, 114.5, 150, 7, 20240502, 91500}));
  EXPECT_EQ(fifteen[1].time_secs, k0915 + 900);
  EXPECT_EQ(fifteen[1].time, 93000u);

  struct Case {
    const char* exchange;
    int minutes;
    std::int64_t t;
    std::int64_t bucket;
  };
  const std::int64_t k0905 = k0915 - 600;
  // Buckets are counted from the session open. At 10:05 "mcx" is 3900 seconds past 09:00, so one
  // full hour fits and the bucket starts at 10:00; with a 09:15 open the same minute is still in
  // the first hour. For NSE, 420 seconds past the open rounds down to 300 in five-minute buckets.
  const Case cases[] = {
      {"MCX", 60, k0905, k0915 - 900},      // 09:00 session open
      {"mcx", 60, k0915 + 3000, k0915 + 2700},  // 10:05 -> 10:00
      {"MCXX", 60, k0915 + 3000, k0915},    // not MCX: 09:15 open
      {"NSE", 15, k0905, k0905 - k0905 % 900},  // before the open: from the epoch (09:00)
      {"NSE", 5, k0915 + 7 * 60, k0915 + 300},
      {"NSE", 60, k0915 + 3599, k0915},
      {"BSE", 30, k0915 + 1800, k0915 + 1800},
  };
  for (const auto& c : cases) {
    const auto out = resample_bars({minute(c.t, 1, 1, 1, 1, 1)}, c.minutes, c.exchange);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].time_secs, c.bucket) << c.exchange << " " << c.minutes << " " << c.t;
  }
  // The stamp belongs to the start of the bucket, 09:00, and not to the 09:05 bar inside it.
  EXPECT_EQ(resample_bars({minute(k0905, 1, 1, 1, 1, 1)}, 15, "NSE")[0].time, 90000u);
}

TEST(AliceBlueResample, PassThroughAndSaturation) {
  const std::vector<Bar> bars = {minute(k0915, 1, 2, 0.5, 1.5, 5), minute(k0915 + 60, 1, 2, 0.5, 1.5, 5)};
  // Intervals of one minute or less return the bars untouched: their zero date and time stamps
  // have to survive for this to be equal.
  EXPECT_EQ(resample_bars(bars, 1, "NSE"), bars);
  EXPECT_EQ(resample_bars(bars, 0, "NSE"), bars);
  EXPECT_TRUE(resample_bars({}, 15, "NSE").empty());
  const auto max = std::numeric_limits<std::uint64_t>::max();
  // Plain unsigned addition would wrap round to 3 here, so the sum has to stop at the maximum.
  const auto out = resample_bars({minute(k0915, 1, 1, 1, 1, max - 1), minute(k0915 + 60, 1, 1, 1, 1, 5)},
                                 5, "NSE");
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].volume, max);
}

}  // namespace
}  // namespace tarvine
