/*
 * Checks how one interval spelling from the user turns into each broker's own interval value, and
 * how a number of days turns into a date span. The functions under test are pure, so the tests
 * need no server, runtime or clock: the span tests pass the current time in. The tables pin the
 * fallbacks too, because an unknown spelling gives a default value and not an error.
 */
#include "core/brokers/mod/history_intervals.h"

#include <gtest/gtest.h>

#include <string>

namespace tarvine {
namespace {

// One input with the value expected from each of the six conversion functions.
struct Spelling {
  const char* input;
  const char* fyers;
  UpstoxInterval upstox;
  AliceBlueInterval aliceblue;
  WindowedInterval kotak;
  WindowedInterval zerodha;
  const char* dhan;
};

TEST(HistoryIntervals, EachBrokerReadsTheSpellingsItKnows) {
  // An unknown spelling falls back per broker: Kotak Neo gives D, Zerodha gives minute and the
  // others one minute. The brokers know different sets, so 25m is 25 for DhanHQ but one minute for
  // FYERS, and "daily" is a day for FYERS but a minute for Zerodha. Adding a spelling to one
  // broker changes just its column.
  const Spelling cases[] = {
      {"1m", "1", {"minutes", 1}, {"1", 1}, {"1min", 30}, {"minute", 60}, "1"},
      {"3m", "1", {"minutes", 1}, {"1", 1}, {"3min", 30}, {"3minute", 100}, "1"},
      {"5", "5", {"minutes", 5}, {"1", 5}, {"5min", 30}, {"5minute", 100}, "5"},
      {"10m", "1", {"minutes", 1}, {"1", 1}, {"10min", 60}, {"10minute", 100}, "1"},
      {"15m", "15", {"minutes", 15}, {"1", 15}, {"15min", 60}, {"15minute", 200}, "15"},
      {"25m", "1", {"minutes", 1}, {"1", 1}, {"D", 180}, {"minute", 60}, "25"},
      {"30m", "30", {"minutes", 30}, {"1", 30}, {"30min", 90}, {"30minute", 200}, "1"},
      {"1h", "60", {"hours", 1}, {"1", 60}, {"60min", 90}, {"60minute", 400}, "60"},
      {"1D", "D", {"days", 1}, {"D", 1}, {"D", 180}, {"day", 2000}, "daily"},
      {"day", "D", {"days", 1}, {"D", 1}, {"D", 180}, {"day", 2000}, "daily"},
      {"daily", "D", {"days", 1}, {"D", 1}, {"D", 180}, {"minute", 60}, "daily"},
      {"5min", "1", {"minutes", 1}, {"1", 1}, {"5min", 30}, {"minute", 60}, "1"},
      {"60min", "1", {"minutes", 1}, {"1", 1}, {"60min", 90}, {"minute", 60}, "1"},
      {"15minute", "1", {"minutes", 1}, {"1", 1}, {"D", 180}, {"15minute", 200}, "1"},
      {"week", "1", {"minutes", 1}, {"1", 1}, {"W", 180}, {"minute", 60}, "1"},
      {"", "1", {"minutes", 1}, {"1", 1}, {"D", 180}, {"minute", 60}, "1"},
      {"fortnight", "1", {"minutes", 1}, {"1", 1}, {"D", 180}, {"minute", 60}, "1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(fyers_resolution(c.input), c.fyers);
    EXPECT_EQ(upstox_interval(c.input), c.upstox);
    EXPECT_EQ(aliceblue_interval(c.input), c.aliceblue);
    EXPECT_EQ(kotak_history_interval(c.input), c.kotak);
    EXPECT_EQ(zerodha_history_interval(c.input), c.zerodha);
    EXPECT_EQ(dhan_history_interval(c.input), c.dhan);
  }
}

TEST(HistoryIntervals, TrimmingDiffersByBroker) {
  // Trimming covers tabs as well as spaces, and case is ignored: " 15M\t" reads as 15m.
  EXPECT_EQ(fyers_resolution(" 15M\t"), "15");
  EXPECT_EQ(kotak_history_interval(" 15M "), (WindowedInterval{"15min", 60}));
  // Zerodha does not trim.
  EXPECT_EQ(zerodha_history_interval(" 15m"), (WindowedInterval{"minute", 60}));
  // Zerodha does ignore case, so in the check before this one it is the leading space alone that
  // causes the fallback.
  EXPECT_EQ(zerodha_history_interval("15M"), (WindowedInterval{"15minute", 200}));
}

TEST(HistorySpan, DaysZeroCountsAsOneAndEachBrokerSpansItsDates) {
  constexpr std::int64_t now = 1705290300;  // 2024-01-15 09:15 India time
  for (BrokerType b : kAllBrokerTypes) {
    SCOPED_TRACE(broker_type_name(b));
    // Zero days would give an empty span, so it is raised to one for every broker.
    EXPECT_EQ(*history_span(b, now, 0), *history_span(b, now, 1));
  }
  const auto dhan = *history_span(BrokerType::dhan, now, 5);
  // The start moves back by whole days of 86,400 seconds and keeps the time of day; the dates are
  // then those of India.
  EXPECT_EQ(dhan.from, now - 5 * 86'400);
  EXPECT_EQ(dhan.from_date, (ist::CivilDate{2024, 1, 10}));
  EXPECT_EQ(dhan.to_date, (ist::CivilDate{2024, 1, 15}));
  // Zerodha counts today as one of the five days, from the 11th to the 15th, while DhanHQ and
  // Kotak Neo go five days back to the 10th.
  EXPECT_EQ(history_span(BrokerType::zerodha, now, 5)->from_date, (ist::CivilDate{2024, 1, 11}));
  EXPECT_EQ(history_span(BrokerType::kotak, now, 5)->from_date, (ist::CivilDate{2024, 1, 10}));
  // The Kotak Neo span is capped: 5000 days still start on 2022-01-15, 730 days before the fixed
  // date.
  EXPECT_EQ(history_span(BrokerType::kotak, now, 5000)->from_date, (ist::CivilDate{2022, 1, 15}));

  // The count fits in 32 unsigned bits, but it lies millions of years back, so the result is an
  // error and not a wrapped date.
  const auto far = history_span(BrokerType::dhan, now, 4'000'000'000u);
  ASSERT_FALSE(far);
  EXPECT_EQ(far.error(), "Backfill span of 4000000000 days reaches outside the calendar");
}

}  // namespace
}  // namespace tarvine
