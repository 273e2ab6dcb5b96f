// SFeed frames built by hand from the record layouts: the extreme values of
// every field, every full sub-kind, records of odd lengths laid end to end,
// and several records per frame.
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/brokers/kotak/sfeed_decoder.h"
#include "tests/brokers_kotak/sfeed_frames.h"

namespace tarvine {
namespace {

using test::Payload;
using test::sfeed_record;

// Builds SFeed records byte by byte, runs them through decode_sfeed_frame and compares the quotes
// that come back. Three builders write values at fixed payload offsets and pass the payload to
// sfeed_record, which puts the header and the name TKN in front. The tests start with single
// records and go on to frames of several records, which are also cut at each possible length. A
// frame is a plain string, so records are joined with +, and no state passes from one test to
// another.
constexpr std::int64_t kI64Max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kI64Min = std::numeric_limits<std::int64_t>::min();
constexpr std::int32_t kI32Max = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kI32Min = std::numeric_limits<std::int32_t>::min();
constexpr std::uint32_t kU32Max = std::numeric_limits<std::uint32_t>::max();

// Fills bytes 0 to 31 of a 62-byte payload; the rest stay zero. Prices go in as raw signed units,
// so with the default divisor of 100 an ltp of 1 is read back as 0.01.
std::string index_of(std::uint8_t segment, std::uint32_t token, std::int32_t ltp, std::int32_t open,
                     std::int32_t high, std::int32_t low, std::int32_t close, std::int64_t time,
                     std::uint8_t sub_kind = 0) {
  Payload p(62);
  p.put<std::uint32_t>(0, token).put<std::int32_t>(4, ltp).put<std::int32_t>(8, open);
  p.put<std::int32_t>(12, high).put<std::int32_t>(16, low).put<std::int32_t>(20, close);
  p.put<std::int64_t>(24, time);
  return sfeed_record(7207, segment, sub_kind, p);
}

// Writes `open` at 28, 32 and 36 alike and leaves byte 40 zero, so `close` starts at the odd
// offset 41 and ends exactly at the payload's 45 bytes. The segment is fixed at 0.
std::string quote_of(std::uint32_t token, std::int64_t ltp, std::uint32_t qty, std::int64_t time,
                     std::uint32_t volume, std::int32_t open, std::uint32_t close) {
  Payload p(45);
  p.put<std::uint32_t>(0, token).put<std::int64_t>(4, ltp).put<std::uint32_t>(12, qty);
  p.put<std::int64_t>(16, time).put<std::uint32_t>(24, volume).put<std::int32_t>(28, open);
  p.put<std::int32_t>(32, open).put<std::int32_t>(36, open).put<std::uint32_t>(41, close);
  return sfeed_record(7208, 0, 1, p);
}

// Puts one price into all five slots from 44 to 60, which is why the rows below expect the same
// last price, open and close. `t28` and `t36` are named after their offsets: with the second one
// 0, the first is the expected time.
std::string full_of(std::uint8_t sub_kind, std::uint32_t token, std::uint32_t price, std::int64_t volume,
                    std::int64_t t28, std::int64_t t36, std::int64_t qty, std::uint32_t oi,
                    std::uint8_t segment = 0) {
  Payload p(135);
  p.put<std::uint32_t>(0, token).put<std::int64_t>(20, volume).put<std::int64_t>(28, t28);
  p.put<std::int64_t>(36, t36);
  for (std::size_t at : {44, 48, 52, 56, 60}) p.put<std::uint32_t>(at, price);
  p.put<std::int64_t>(64, qty).put<std::uint32_t>(94, oi);
  return sfeed_record(7208, segment, sub_kind, p);
}

// token, last price, open, close, volume, last qty, open interest, time.
struct Want {
  std::string token;
  // Prices after the divisor is applied. High and low have no field here, so this table does not
  // check them.
  double last_price, open, close;
  std::uint64_t volume, last_qty, open_interest;
  // 0 stands for no usable time. The lowest 64-bit time becomes 0 in quote and full records, but
  // an index keeps it.
  std::int64_t exchange_time;
};

// An empty `want` list means the record yields no quote, as expected for a last price of zero or
// below. An open price may be negative: the lowest 32-bit value gives -21474836.48. In the quote
// row the last price and open are divided by 100, while the close is expected undivided, as
// 4294967295.0.
TEST(SFeedFrameTable, ExtremeValuesOfEveryField) {
  const struct {
    const char* label;
    std::string frame;
    std::vector<Want> want;
  } cases[] = {
      {"index at the 32-bit limits; its time is kept as sent",
       index_of(0, kU32Max, kI32Max, kI32Min, 1, 1, 0, kI64Min),
       {{"4294967295", 21474836.47, -21474836.48, 0, 0, 0, 0, kI64Min}}},
      {"index with a sub-kind byte is still an index", index_of(5, 0, 1, 1, 1, 1, 1, kI64Max, 9),
       {{"0", 0.01, 0.01, 0.01, 0, 0, 0, kI64Max}}},
      {"index with a last price of the smallest unit", index_of(0, 7, 1, 0, 0, 0, 0, 0),
       {{"7", 0.01, 0, 0, 0, 0, 0, 0}}},
      {"index whose last price is the lowest number", index_of(0, 7, kI32Min, 1, 1, 1, 1, 1), {}},
      {"quote at the 64-bit limit of its price",
       quote_of(kU32Max, kI64Max, kU32Max, kI64Max, kU32Max, kI32Min, kU32Max),
       {{"4294967295", static_cast<double>(kI64Max) / 100, -21474836.48, 4294967295.0, kU32Max, kU32Max,
         0, kI64Max}}},
      {"quote whose price is the lowest number", quote_of(1, kI64Min, 1, 1, 1, 1, 1), {}},
      {"quote with the lowest time", quote_of(1, 1, 0, kI64Min, 0, 0, 0), {{"1", 0.01, 0, 0, 0, 0, 0, 0}}},
      {"full at the 32-bit limit of its prices",
       full_of(2, kU32Max, kU32Max, kI64Max, kI64Max, 0, kI64Max, kU32Max),
       {{"4294967295", 42949672.95, 42949672.95, 42949672.95, static_cast<std::uint64_t>(kI64Max),
         static_cast<std::uint64_t>(kI64Max), kU32Max, kI64Max}}},
      {"full with the lowest counts and times", full_of(16, 1, 1, kI64Min, kI64Min, kI64Min, kI64Min, 0),
       {{"1", 0.01, 0.01, 0.01, 0, 0, 0, 0}}},
      {"full with a zero price", full_of(8, 1, 0, 1, 1, 1, 1, 1), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const auto got = decode_sfeed_frame(c.frame, {});
    // Must be an ASSERT: the loop below indexes `want` by the size of `got`. A mismatch leaves the
    // whole test, so later rows do not run.
    ASSERT_EQ(got.size(), c.want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].token, c.want[i].token);
      EXPECT_DOUBLE_EQ(got[i].last_price, c.want[i].last_price);
      EXPECT_DOUBLE_EQ(got[i].open, c.want[i].open);
      EXPECT_DOUBLE_EQ(got[i].close, c.want[i].close);
      EXPECT_EQ(got[i].volume, c.want[i].volume);
      EXPECT_EQ(got[i].last_qty, c.want[i].last_qty);
      EXPECT_EQ(got[i].open_interest, c.want[i].open_interest);
      EXPECT_EQ(got[i].exchange_time, c.want[i].exchange_time);
    }
  }
}

TEST(SFeedFrameTable, SubKindsOfTheQuoteKind) {
  // Sub-kind 1 is the quote; 2, 4, 8 and 16 the full record; every other one is skipped.
  for (int sub_kind = 0; sub_kind < 256; ++sub_kind) {
    // The loop counts in int because an 8-bit counter would wrap from 255 to 0 and never end.
    const auto sub = static_cast<std::uint8_t>(sub_kind);
    const bool full = sub == 2 || sub == 4 || sub == 8 || sub == 16;
    // Sub-kind 1 expects no quote here too: full_of leaves bytes 4 to 11 zero, and that is where a
    // quote record holds its last price.
    const std::string frame = full_of(sub, 9, 100, 1, 1, 0, 1, 1);
    EXPECT_EQ(decode_sfeed_frame(frame, {}).size(), full ? 1u : 0u) << sub_kind;
  }
}

TEST(SFeedFrameTable, SegmentsAndDivisorsOfEveryCode) {
  const std::vector<std::string> named = {"nse_cm", "nse_cm",  "nse_fo", "cde_fo", "nse_com", "bse_cm",
                                          "bse_fo", "bse_cd",  "bse_co", "mcx_fo", "ncd_co"};
  for (int code = 0; code < 256; ++code) {
    // Codes 0 and 1 both give nse_cm, and so do codes 11 to 255, which lie past the list.
    const std::string want = code < static_cast<int>(named.size()) ? named[code] : "nse_cm";
    const auto got =
        decode_sfeed_frame(full_of(4, 1, 831275000, 1, 1, 0, 1, 1, static_cast<std::uint8_t>(code)), {});
    ASSERT_EQ(got.size(), 1u) << code;
    EXPECT_EQ(got[0].segment, want) << code;
    const bool currency = want == "cde_fo" || want == "bse_cd";
    // With no session divisors, the raw 831275000 is divided by 10000000 for the two currency
    // segments, giving 83.1275, and by 100 for the others, giving 8312750.
    EXPECT_DOUBLE_EQ(got[0].last_price, currency ? 83.1275 : 8312750.0) << code;
  }
  // The session's divisor wins when above 0.
  const SFeedDividerMap dividers = {{"cde_fo", 10000.0}, {"nse_cm", 0.0}};
  EXPECT_DOUBLE_EQ(decode_sfeed_frame(full_of(4, 1, 831275, 1, 1, 0, 1, 1, 3), dividers)[0].last_price, 83.1275);
  // Segment 0 has a session divisor of 0, so the default of 100 stays in force: 831275 becomes
  // 8312.75.
  EXPECT_DOUBLE_EQ(decode_sfeed_frame(full_of(4, 1, 831275, 1, 1, 0, 1, 1, 0), dividers)[0].last_price, 8312.75);
}

// The first three records take 74, 57 and 147 bytes (9 of header, 3 of name, then the payload), so
// later ones start at odd or unaligned positions such as 131.
TEST(SFeedFrameTable, RecordsOfOddLengthsLaidEndToEnd) {
  const std::string a = index_of(0, 1, 100, 1, 1, 1, 1, 1);
  const std::string b = quote_of(2, 200, 1, 1, 1, 1, 1);
  const std::string c = full_of(4, 3, 300, 1, 1, 0, 1, 1);
  // A record longer than its kind needs: the extra bytes are skipped with it.
  std::string padded = full_of(8, 4, 400, 1, 1, 0, 1, 1);
  padded += std::string(7, '\x55');
  // The new length, 147 + 7 = 154, must be written back low byte first; otherwise the decoder
  // would take the filler for the next record's header.
  const auto grown = static_cast<std::uint16_t>(padded.size());
  padded[0] = static_cast<char>(grown & 0xFF);
  padded[1] = static_cast<char>(grown >> 8);
  const std::string header_only = sfeed_record(7207, 0, 0, Payload(0), "");   // 9 bytes, no payload
  const std::string long_name = sfeed_record(7207, 0, 0, Payload(62), "N", 9);  // name past its record
  const std::string eight = sfeed_record(7207, 0, 0, Payload(0), "", 8);        // below the header
  auto tokens = [](const std::string& frame) {
    std::vector<std::string> out;
    for (const auto& q : decode_sfeed_frame(frame, {})) out.push_back(q.token);
    return out;
  };
  using V = std::vector<std::string>;
  EXPECT_EQ(tokens(a + b + c + padded + a), (V{"1", "2", "3", "4", "1"}));
  EXPECT_EQ(tokens(header_only + a), (V{"1"}));
  // A 9-byte record that claims a 1-byte name is skipped; the next one is read.
  EXPECT_EQ(tokens(a + long_name.substr(0, 9) + b), (V{"1", "2"}));
  // A length below the 9-byte header gives no usable step to a next record, so reading ends there
  // and `b` is not returned.
  EXPECT_EQ(tokens(a + eight + b), (V{"1"}));
  // Every cut of several records keeps the records that are whole.
  const std::string frame = a + b + c + padded;
  const std::size_t ends[] = {a.size(), a.size() + b.size(), a.size() + b.size() + c.size(), frame.size()};
  for (std::size_t n = 0; n <= frame.size(); ++n) {
    const std::vector<std::uint8_t> cut(frame.begin(), frame.begin() + static_cast<std::ptrdiff_t>(n));
    std::size_t whole = 0;
    // The ends are 74, 131, 278 and 432. A cut at 130 bytes holds one whole record, a cut at 131
    // holds two.
    for (std::size_t end : ends) whole += n >= end ? 1 : 0;
    EXPECT_EQ(decode_sfeed_frame(std::span(cut), {}).size(), whole) << n;
  }
}

}  // namespace
}  // namespace tarvine
