/*
 * Follows bar data from the feeder's text to the host's quotation array, stage by stage: packing a
 * date and time into a 64-bit key, parsing numbers and rows, collecting a reply up to its END
 * line, turning rows into quotations and merging those into an array that already holds some.
 * UTF-8 checking and trimming come last. Several tests walk a table of cases, with SCOPED_TRACE
 * naming the one that failed. The tests share helpers but no state, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "plugin/bar_rows.h"
#include "plugin/date_pack.h"
#include "plugin/text_check.h"

namespace tarvine::plugin {
namespace {

struct Unpacked {
  unsigned year, month, day, hour, minute, second;
  std::uint64_t low26;
};

// Splits a key from the top down: 12 bits of year, 4 of month, 5 of day, 5 of hour, 6 of minute, 6
// of second, then 26 low bits. The shifts are spelled out here, independent of pack_date_time, so
// a layout change there shows up as a wrong field.
Unpacked unpack(std::uint64_t v) {
  return {unsigned(v >> 52) & 0xFFF, unsigned(v >> 48) & 0xF, unsigned(v >> 43) & 0x1F,
          unsigned(v >> 38) & 0x1F,  unsigned(v >> 32) & 0x3F, unsigned(v >> 26) & 0x3F,
          v & ((1ull << 26) - 1)};
}

TEST(DatePack, IntradayFieldsLandInTheirBits) {
  // The time is a plain HHMMSS number, so a morning time has five digits: 91500 is 09:15:00.
  const auto u = unpack(pack_date_time(20250102, 91500, false));
  EXPECT_EQ(u.year, 2025u);
  EXPECT_EQ(u.month, 1u);
  EXPECT_EQ(u.day, 2u);
  EXPECT_EQ(u.hour, 9u);
  EXPECT_EQ(u.minute, 15u);
  EXPECT_EQ(u.second, 0u);
  EXPECT_EQ(u.low26, 0u);
  EXPECT_EQ(unpack(pack_date_time(20241231, 235959, false)).second, 59u);
}

TEST(DatePack, DailyKeyCarriesTheEndOfDayMarkAndIgnoresTime) {
  const auto a = pack_date_time(20250102, 91500, true);
  EXPECT_EQ(a, pack_date_time(20250102, 153000, true));
  EXPECT_EQ(a & kEndOfDayMark, kEndOfDayMark);
  // Shifting out 43 bits drops the time and everything below it. What is left is year, month and
  // day, which a daily and an intraday key must share.
  EXPECT_EQ(a >> 43, pack_date_time(20250102, 0, false) >> 43);
}

// Unreadable text gives 0 and no error, so a caller cannot tell it from a real zero. One leading
// plus is accepted, but no second sign after it, and the whole text must be a number: "12x" gives
// 0, not 12.
TEST(RowNumbers, ParseLikeTheFeederWritesThem) {
  struct Case {
    const char* text;
    std::uint32_t u32;
    float f;
  };
  // 4294967296 is 2^32, one more than the integer type holds: the integer parser gives 0 where a
  // cast would wrap, while the float holds it exactly. A fraction or an exponent is likewise 0 as
  // an integer but a proper value as a float.
  const Case cases[] = {
      {"20250102", 20250102, 20250102.0f}, {"+91500", 91500, 91500.0f}, {"", 0, 0},     {"+", 0, 0},
      {"-5", 0, -5.0f},                    {"+-5", 0, 0},               {" 5", 0, 0},   {"4294967296", 0, 4294967296.0f},
      {"101.2500", 0, 101.25f},            {"1e3", 0, 1000.0f},         {"abc", 0, 0},  {"12x", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_row_u32(c.text), c.u32);
    EXPECT_FLOAT_EQ(parse_row_float(c.text), c.f);
  }
}

TEST(BarRows, RowsAreSkippedOrUsedByTheirFields) {
  struct Case {
    const char* line;
    bool used;
  };
  // Blanks around the whole line do no harm, while one inside the close field costs the row, in
  // line with " 5" reading as 0 in the number test.
  const Case cases[] = {
      {"20250102,91500,100.0000,101.0000,99.0000,100.5000,1200,7\n", true},
      {"  20250102,91500,100,101,99,100.5,1200,7  \r\n", true},
      {"20250102,91500,100,101,99,100.5,1200,7,extra\n", true},  // ninth field ignored
      {"20250102,91500,100,101,99,100.5,1200\n", false},         // seven fields
      {"0,91500,100,101,99,100.5,1200,7\n", false},              // date 0
      {"2025x,91500,100,101,99,100.5,1200,7\n", false},          // date unreadable
      {"20250102,91500,100,101,99,0,1200,7\n", false},           // close 0
      {"20250102,91500,100,101,99,-1,1200,7\n", false},          // close below 0
      {"20250102,91500,100,101,99, 100.5,1200,7\n", false},      // fields are not trimmed
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(parse_bar_row(c.line).has_value(), c.used);
  }
  // A row without a line ending is accepted too.
  const auto row = parse_bar_row("20250102,91500,100,101,99,100.5,1200,7");
  // ASSERT rather than EXPECT, because the checks below dereference the optional.
  ASSERT_TRUE(row);
  EXPECT_EQ(row->date, 20250102u);
  EXPECT_EQ(row->time, 91500u);
  EXPECT_FLOAT_EQ(row->open, 100);
  EXPECT_FLOAT_EQ(row->high, 101);
  EXPECT_FLOAT_EQ(row->low, 99);
  EXPECT_FLOAT_EQ(row->close, 100.5f);
  EXPECT_FLOAT_EQ(row->volume, 1200);
  EXPECT_FLOAT_EQ(row->open_interest, 7);
}

// The reply holds at most the count asked for, then "END": a line beyond that
// count is a protocol error, however the lines look.
TEST(BarReply, StopsAtEndAndRefusesMoreRowsThanAskedFor) {
  const std::string a = "20250102,91500,1,2,0.5,1.5,10,0\n";
  const std::string b = "20250102,91600,1,2,0.5,1.5,10,0\n";
  const std::string skipped = "20250102,91700,1,2\n";
  using Step = BarReplyRows::Step;
  struct Case {
    const char* name;
    std::size_t asked;
    std::vector<std::string> lines;
    Step last;
    std::size_t rows;
  };
  // With two rows asked for, the lines skipped, a, b end in too_many at b: the skipped line used
  // up one of the two places, so rows() holds a alone. END takes no place, so it is still accepted
  // after a full count.
  const Case cases[] = {
      {"exactly the count", 2, {a, b, "END\n"}, Step::end, 2},
      {"fewer rows", 2, {a, "  END\r\n"}, Step::end, 1},
      {"no rows", 1, {"END\n"}, Step::end, 0},
      {"one row too many", 2, {a, b, a}, Step::too_many, 2},
      {"a skipped row still counts", 2, {skipped, a, b}, Step::too_many, 1},
      {"blank lines count", 1, {"\n", "\n"}, Step::too_many, 0},
      {"end in lower case is a row line", 1, {"end\n", "END\n"}, Step::end, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BarReplyRows reply(c.asked);
    Step step = Step::more;
    std::size_t taken = 0;
    for (const auto& line : c.lines) {
      // Only the last line of a case may give something other than more. A case that ends early
      // fails here, before a finished reply is fed again.
      ASSERT_EQ(step, Step::more) << "read on after the reply ended";
      step = reply.take(line);
      ++taken;
    }
    EXPECT_EQ(taken, c.lines.size());
    EXPECT_EQ(step, c.last);
    EXPECT_EQ(reply.rows().size(), c.rows);
  }
}

BarRow row(std::uint32_t date, std::uint32_t time, float o, float h, float l, float c, float v, float oi) {
  return BarRow{date, time, o, h, l, c, v, oi};
}

TEST(Quotations, IntradayRowsMapOneToOne) {
  const std::vector<BarRow> rows = {row(20250102, 91500, 100, 101, 99, 100.5f, 10, 1)};
  const auto q = rows_to_quotations(rows, 60);
  ASSERT_EQ(q.size(), 1u);
  EXPECT_EQ(q[0].date_time, pack_date_time(20250102, 91500, false));
  EXPECT_FLOAT_EQ(q[0].close, 100.5f);
  EXPECT_FLOAT_EQ(q[0].open, 100);
  EXPECT_FLOAT_EQ(q[0].high, 101);
  EXPECT_FLOAT_EQ(q[0].low, 99);
  EXPECT_FLOAT_EQ(q[0].volume, 10);
  EXPECT_FLOAT_EQ(q[0].open_interest, 1);
  EXPECT_EQ(q[0].aux1, 0);
  EXPECT_EQ(q[0].aux2, 0);
}

TEST(Quotations, DailyBaseBuildsOneBarPerDateFromAllItsRows) {
  // For 20250102 the bar takes the first open (100), the greatest high (105), the least low (98),
  // the last close (103), the last open interest (5) and the summed volume, 10 + 20 + 30 = 60.
  // Both extremes sit in the middle row, so a bar copied from the first or last row would fail.
  const std::vector<BarRow> rows = {
      row(20250101, 153000, 90, 91, 89, 90.5f, 5, 3),  // an earlier date stays apart
      row(20250102, 91500, 100, 102, 99, 101, 10, 4),
      row(20250102, 91600, 101, 105, 98, 104, 20, 6),
      row(20250102, 91700, 104, 104, 100, 103, 30, 5),
  };
  const auto q = rows_to_quotations(rows, kDailyPeriodicity);
  ASSERT_EQ(q.size(), 2u);
  EXPECT_EQ(q[1].date_time, pack_date_time(20250102, 0, true));
  EXPECT_FLOAT_EQ(q[1].open, 100);
  EXPECT_FLOAT_EQ(q[1].high, 105);
  EXPECT_FLOAT_EQ(q[1].low, 98);
  EXPECT_FLOAT_EQ(q[1].close, 103);
  EXPECT_FLOAT_EQ(q[1].volume, 60);
  EXPECT_FLOAT_EQ(q[1].open_interest, 5);
  EXPECT_FLOAT_EQ(q[0].close, 90.5f);
  EXPECT_FLOAT_EQ(q[0].volume, 5);
}

TEST(Quotations, WholeDayBarKeepsItsVolumeAndIntradayRowsExtendIt) {
  // A row with time 0 stands for the whole day. The bar keeps its volume of 5000, not 5000 + 40 +
  // 60, and its open interest of 9, while the later rows still move the high to 106, the low to 97
  // and the close to 98.
  const std::vector<BarRow> rows = {
      row(20250102, 0, 100, 103, 99, 102, 5000, 9),  // daily back-fill
      row(20250102, 151500, 102, 106, 101, 105, 40, 11),
      row(20250102, 151600, 105, 105, 97, 98, 60, 12),
  };
  const auto q = rows_to_quotations(rows, kDailyPeriodicity);
  ASSERT_EQ(q.size(), 1u);
  EXPECT_FLOAT_EQ(q[0].open, 100);
  EXPECT_FLOAT_EQ(q[0].high, 106);
  EXPECT_FLOAT_EQ(q[0].low, 97);
  EXPECT_FLOAT_EQ(q[0].close, 98);
  EXPECT_FLOAT_EQ(q[0].volume, 5000);
  EXPECT_FLOAT_EQ(q[0].open_interest, 9);

  const std::vector<BarRow> alone = {row(20250103, 0, 100, 103, 99, 102, 5000, 9)};
  const auto d = rows_to_quotations(alone, kDailyPeriodicity);
  ASSERT_EQ(d.size(), 1u);
  EXPECT_FLOAT_EQ(d[0].close, 102);
  EXPECT_FLOAT_EQ(d[0].volume, 5000);
}

// All four prices are equal, so the close alone tells which source a merged bar came from.
Quotation quote(std::uint64_t key, float close) { return Quotation{key, close, close, close, close, 1, 0, 0, 0}; }

TEST(Merge, HostAndFreshQuotationsMergeByDateTime) {
  std::vector<Quotation> host(20, Quotation{});
  for (int i = 0; i < 10; ++i) host[i] = quote(100 + i, float(i));
  host[3].date_time = 0;  // an empty slot is dropped
  const std::vector<Quotation> fresh = {quote(109, 50), quote(110, 51), quote(111, 52)};
  // The second argument is a count, so last valid index 9 becomes 10. Without the empty slot nine
  // host bars remain; key 109 is in both lists and counts once, which gives 8 + 3 = 11.
  const int n = merge_quotations(host, 9 + 1, fresh);
  ASSERT_EQ(n, 9 - 1 + 3);
  EXPECT_EQ(host[0].date_time, 100u);
  EXPECT_EQ(host[3].date_time, 104u);
  EXPECT_EQ(host[8].date_time, 109u);
  EXPECT_FLOAT_EQ(host[8].close, 50);  // the fresh row replaced the host's element 9
  EXPECT_EQ(host[10].date_time, 111u);
  EXPECT_EQ(host[11].date_time, 0u);  // untouched
}

TEST(Merge, KeepsTheNewestWhenTheArrayIsFull) {
  std::vector<Quotation> host(4, Quotation{});
  for (int i = 0; i < 4; ++i) host[i] = quote(10 + i, 1);
  // Six bars compete for four slots: keys 10 and 11, the oldest, fall out and 12, 13, 20, 21 stay
  // in order.
  const std::vector<Quotation> fresh = {quote(20, 2), quote(21, 3)};
  EXPECT_EQ(merge_quotations(host, 4, fresh), 4);
  EXPECT_EQ(host[0].date_time, 12u);
  EXPECT_EQ(host[3].date_time, 21u);
}

TEST(Merge, ValidCountIsClampedToTheArray) {
  // Counts of 0 or less mean no host bars, so the fresh one lands at index 0. 99 is cut to the
  // array's 2, and of keys 5, 6, 7 the last two stay.
  for (int valid : {-5, 0, 99}) {
    SCOPED_TRACE(valid);
    std::vector<Quotation> host = {quote(5, 1), quote(6, 1)};
    const std::vector<Quotation> fresh = {quote(7, 2)};
    const int n = merge_quotations(host, valid, fresh);
    EXPECT_EQ(n, valid <= 0 ? 1 : 2);
    EXPECT_EQ(host[n - 1].date_time, 7u);
  }
}

TEST(Text, Utf8AndTrim) {
  struct Case {
    std::string text;
    bool valid;
  };
  // The refused texts are an overlong form, a surrogate, a value above U+10FFFF, a sequence cut
  // short, a byte UTF-8 does not use and a lone continuation byte.
  const Case cases[] = {
      {"NIFTY", true},        {"\xC3\xA9", true},       {"\xE2\x82\xAC", true}, {"\xF0\x9F\x98\x80", true},
      {"\xC0\xAF", false},    {"\xED\xA0\x80", false},  {"\xF4\x90\x80\x80", false},
      {"\xE2\x82", false},    {"\xFF", false},          {"\x80", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_valid_utf8(c.text), c.valid) << c.text;
  EXPECT_EQ(trim_ascii(" \t END\r\n"), "END");
  EXPECT_EQ(trim_ascii(" \r\n"), "");
}

}  // namespace
}  // namespace tarvine::plugin
