/*
 * Feeds JSON candle replies to parse_dhan_candles and compares the resulting bars. The reply holds
 * parallel arrays, one per column, and the tests pin how these are zipped into bars, how
 * timestamps are normalized to Unix seconds, how bad prices and counts are repaired, and which
 * shapes yield fewer bars or none. Each test goes through parse(), which turns the text into a
 * simdjson element first.
 */
#include "core/brokers/dhan/candles.h"

#include <gtest/gtest.h>

namespace tarvine {
namespace {

// The element refers to memory owned by the parser, so both live until the bars are built; the
// bars are returned by value and don't depend on either.
std::vector<Bar> parse(const std::string& json) {
  simdjson::dom::parser parser;
  simdjson::dom::element reply;
  EXPECT_EQ(parser.parse(json).get(reply), simdjson::SUCCESS) << json;
  return parse_dhan_candles(reply);
}

Bar bar(std::int64_t t, double o, double h, double l, double c, std::uint64_t v,
        std::uint64_t oi, std::uint32_t date, std::uint32_t time) {
  return Bar{t, o, h, l, c, v, oi, date, time};
}

TEST(DhanCandles, TopLevelAndDataShapesGiveTheSameBars) {
  // Kept without outer braces so that the same columns can stand at the top level or inside
  // "data".
  const std::string arrays =
      R"("open":[100,101.5],"high":[102,103],"low":[99,100.25],"close":[101,102],)"
      R"("volume":[1000,2000],"timestamp":[1734500000,1734500060])";
  // The date and time fields are in Indian time: 1734500000 is 05:33:20 UTC on 18 December 2024,
  // and adding 5 h 30 min gives 11:03:20, written as 110320. Without an open_interest column that
  // field is 0.
  const std::vector<Bar> expected{
      bar(1734500000, 100, 102, 99, 101, 1000, 0, 20241218, 110320),
      bar(1734500060, 101.5, 103, 100.25, 102, 2000, 0, 20241218, 110420)};
  EXPECT_EQ(parse("{" + arrays + "}"), expected);
  EXPECT_EQ(parse(R"({"status":"success","data":{)" + arrays + "}}"), expected);
}

TEST(DhanCandles, TimestampForms) {
  // The size of the number decides its unit. 500000000 is small enough to count from 1980, so
  // 315532800 is added, giving 815532800. 10000000000 is still plain seconds, and 1734500000000 is
  // divided by 1000. Zero, negative values, strings and 0.5, which drops to 0, give no time.
  const struct {
    const char* stamp;
    std::optional<std::int64_t> time_secs;
  } cases[] = {
      {"1734500000", 1734500000},
      {"1734500000000", 1734500000},  // milliseconds
      {"1734500000999", 1734500000},
      {"1734500000.9", 1734500000},   // fraction dropped
      {"500000000", 815532800},       // seconds since 1980-01-01
      {"10000000000", 10000000000},   // the upper end of plain seconds
      {"1", 315532801},
      {"0", std::nullopt},
      {"-5", std::nullopt},
      {"0.5", std::nullopt},
      {"null", std::nullopt},
      {"\"1734500000\"", std::nullopt},
      {"253402300799000", std::nullopt},     // off the four-digit-year calendar
      {"18446744073709551615", std::nullopt},
      {"1e300", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto bars = parse(std::string(R"({"open":[1],"high":[1],"low":[1],"close":[1],"timestamp":[)") +
                            c.stamp + "]}");
    if (!c.time_secs) {
      // A bar whose time can't be read is left out altogether instead of being kept with a zero
      // time.
      EXPECT_TRUE(bars.empty()) << c.stamp;
      continue;
    }
    ASSERT_EQ(bars.size(), 1u) << c.stamp;
    EXPECT_EQ(bars[0].time_secs, *c.time_secs) << c.stamp;
  }
  // start_Time is read when timestamp is absent, ignored when it is present.
  EXPECT_EQ(parse(R"({"open":[1],"high":[1],"low":[1],"close":[1],"start_Time":[1734500000]})").size(), 1u);
  EXPECT_TRUE(parse(R"({"open":[1],"high":[1],"low":[1],"close":[1],"timestamp":5,"start_Time":[1734500000]})").empty());
}

TEST(DhanCandles, PricesAndCounts) {
  // high/low widened to cover open and close; missing high/low take the open.
  auto bars = parse(R"({"open":[100,50,"x"],"high":[99,null,10],"low":[101,"y",1],"close":[102,60,5],)"
                    R"("timestamp":[1734500000,1734500060,1734500120],)"
                    R"("volume":[-5,12.9],"open_interest":[7,18446744073709551615,3.5]})");
  ASSERT_EQ(bars.size(), 3u);
  // Bar 0 has open 100, high 99, low 101 and close 102, so the high becomes 102 and the low 100.
  EXPECT_EQ(bars[0].high, 102);
  EXPECT_EQ(bars[0].low, 100);
  EXPECT_EQ(bars[0].volume, 0u);
  EXPECT_EQ(bars[0].open_interest, 7u);
  // In bar 1 the null high and the text low both start from the open of 50; the close of 60 then
  // raises the high.
  EXPECT_EQ(bars[1].high, 60);
  EXPECT_EQ(bars[1].low, 50);
  EXPECT_EQ(bars[1].volume, 12u);
  // The largest 64-bit value has to survive exactly, which a detour through double would not
  // allow.
  EXPECT_EQ(bars[1].open_interest, 18446744073709551615u);
  EXPECT_EQ(bars[2].open, 0);  // a non-number open reads as 0
  EXPECT_EQ(bars[2].high, 10);
  // The low of 1 is widened down to the open, which was read as 0.
  EXPECT_EQ(bars[2].low, 0);
  EXPECT_EQ(bars[2].volume, 0u);  // volume array too short
  EXPECT_EQ(bars[2].open_interest, 3u);
}

TEST(DhanCandles, ShapesThatGiveNothingOrFewerBars) {
  // The shortest of the price and time arrays sets the number of bars: three opens with two highs
  // give 2. A required column that is missing or isn't an array gives 0. A short volume array, as
  // in the test above, costs no bars.
  const std::pair<const char*, std::size_t> cases[] = {
      {R"([])", 0},
      {R"({})", 0},
      {R"({"data":[]})", 0},
      {R"({"data":{"open":[1]}})", 0},
      {R"({"open":1,"high":[1],"low":[1],"close":[1],"timestamp":[1734500000]})", 0},
      {R"({"open":[1],"high":[1],"low":[1],"close":[1]})", 0},
      {R"({"open":[1,2,3],"high":[1,2],"low":[1,2,3],"close":[1,2,3],"timestamp":[1734500000,1734500060,1734500120]})", 2},
      {R"({"open":[1,2],"high":[1,2],"low":[1,2],"close":[1,2],"timestamp":[1734500000]})", 1},
  };
  for (const auto& [json, count] : cases) EXPECT_EQ(parse(json).size(), count) << json;
}

}  // namespace
}  // namespace tarvine
