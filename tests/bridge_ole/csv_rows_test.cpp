/*
 * Checks the text handed to AmiBroker: rows for pending ticks, rows for stored bars, and file
 * names made from tickers. Both kinds of row hold ticker, date, time, four prices, volume and open
 * interest, the column order of the $FORMAT line in the format files, so the two must change
 * together.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/bridge/csv_rows.h"

namespace tarvine {
namespace {

// The volume goes into the entry, not into the tick: the row takes the total gathered for the
// symbol.
PendingTick pending(const char* date, const char* time, double price, std::uint64_t volume,
                    std::uint64_t oi) {
  PendingTick p;
  p.tick.date = date;
  p.tick.time = time;
  p.tick.last_price = price;
  p.tick.open = 1;  // only the last price is written
  p.tick.open_interest = oi;
  p.volume = volume;
  return p;
}

TEST(RtBatchCsv, OneRowPerEntryWithTheLatestPriceFourTimes) {
  // The largest 64-bit volume must come out digit for digit, which a detour through double would
  // not manage.
  const std::vector<std::pair<std::string, PendingTick>> entries = {
      {"NIFTY", pending("2024-01-05", "09:15:30", 21710.8, 1250, 0)},
      {"USDINR-FUT", pending("2024-01-05", "09:15:31", 83.2525, 0, 1843)},
      {"M&M", pending("2024-01-05", "15:29:59", 101.005, 18446744073709551615ull, 7)},
  };
  EXPECT_EQ(rt_batch_csv(entries),
            "NIFTY,2024-01-05,09:15:30,21710.8000,21710.8000,21710.8000,21710.8000,1250,0\n"
            "USDINR-FUT,2024-01-05,09:15:31,83.2525,83.2525,83.2525,83.2525,0,1843\n"
            "M&M,2024-01-05,15:29:59,101.0050,101.0050,101.0050,101.0050,18446744073709551615,7\n");
  EXPECT_EQ(rt_batch_csv({}), "");
}

TEST(BackfillCsv, SplitsDateAndTimeAndKeepsFourDecimals) {
  // Date and time are packed decimal numbers: 20240105 becomes 2024-01-05, 91500 becomes 09:15:00
  // with its leading zero restored, and 0 becomes midnight.
  Bar daily;
  daily.date = 20240105;
  daily.time = 0;
  daily.open = 101.005;
  daily.high = 102.5;
  daily.low = 100;
  daily.close = 83.2525;
  daily.volume = 123456;
  daily.open_interest = 0;
  Bar minute = daily;
  minute.date = 20231231;
  minute.time = 91500;
  minute.volume = 7;
  minute.open_interest = 99;
  EXPECT_EQ(backfill_csv("NIFTY 50", {daily, minute}),
            "NIFTY 50,2024-01-05,00:00:00,101.0050,102.5000,100.0000,83.2525,123456,0\n"
            "NIFTY 50,2023-12-31,09:15:00,101.0050,102.5000,100.0000,83.2525,7,99\n");
  EXPECT_EQ(backfill_csv("X", {}), "");
}

TEST(SanitizeFileStem, KeepsLettersDigitsAndDashOnly) {
  struct Case {
    const char* in;
    const char* out;
  };
  // Each replaced character gives one underscore, however many bytes it has. The six characters of
  // "../../" give six underscores, so neither dots nor separators reach the file name.
  const Case cases[] = {
      {"RELIANCE-EQ", "RELIANCE-EQ"},
      {"NIFTY 50", "NIFTY_50"},
      {"M&M", "M_M"},
      {"../../etc/passwd", "______etc_passwd"},
      {"C:\\x", "C__x"},
      {"\xC3\xB1" "A", "_A"},        // one character, two bytes
      {"\xE2\x82\xAC", "_"},         // one character, three bytes
      {"\xF0\x9F\x98\x80" "1", "_1"},  // four bytes
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(sanitize_file_stem(c.in), c.out) << c.in;
  // Different tickers can share a file name, so the name does not identify the ticker; the rows
  // inside do.
  EXPECT_EQ(backfill_file_name("M&M"), backfill_file_name("M M"));
  EXPECT_EQ(backfill_file_name("NIFTY 50"), "backfill_NIFTY_50.csv");
}

}  // namespace
}  // namespace tarvine
