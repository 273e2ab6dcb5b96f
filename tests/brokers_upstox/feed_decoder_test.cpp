// Binary and text market-data frames, built by hand.
#include "core/brokers/upstox/feed_decoder.h"
#include "core/json/tree.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <limits>
#include <optional>
#include <random>

#include "core/base/ist.h"
#include "tests/brokers_upstox/pb.h"

namespace tarvine {
namespace {

using test::entry;
using test::ltpc_feed;
using test::Pb;

// Handed to the decoder as the receipt time, so ticks have a known date and time.
constexpr std::int64_t kNow = 1'766'030'000;

// RELIANCE is listed under both key spellings but NIFTY-I only under the bar form. A colon key for
// the index therefore shows whether a decoder retries with a bar: the binary one does, the text
// one does not.
const UpstoxKeyHosts& hosts() {
  static const UpstoxKeyHosts h{{"NSE_EQ|INE002A01018", "RELIANCE"},
                                {"NSE_EQ:INE002A01018", "RELIANCE"},
                                {"NSE_INDEX|Nifty 50", "NIFTY-I"}};
  return h;
}

// Builds an equal value on each call, so the cases share no state through it.
ist::TimeTexts receipt() {
  ist::TimeTexts r;
  r.update(kNow);
  return r;
}

// The part of a tick that the table cases check. Where a case gives no usable close, `close` holds
// the last price, which the decoder puts in its place.
struct Want {
  std::string key, symbol;
  double last, close;
};

void expect_ticks(const std::vector<LiveTick>& got, const std::vector<Want>& want,
                  const std::string& label) {
  // The indexing below relies on equal sizes. A fatal failure leaves only this helper, so the
  // caller's loop goes on to its next case.
  ASSERT_EQ(got.size(), want.size()) << label;
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(got[i].broker_key, want[i].key) << label;
    EXPECT_EQ(got[i].symbol, want[i].symbol) << label;
    EXPECT_DOUBLE_EQ(got[i].last_price, want[i].last) << label;
    EXPECT_DOUBLE_EQ(got[i].close, want[i].close) << label;
  }
}

// Compares a complete tick at once, so a field filled from the wrong place shows up even if no
// other test looks at it.
TEST(UpstoxFeedDecoder, TickCarriesEveryField) {
  Pb ohlc_list;
  // The one-minute bar comes first and has other values than the day bar; taking the first bar
  // found would give an open of 2500 instead of 2480.1.
  ohlc_list.message(1, test::ohlc("I1", 2500, 2501, 2499, 2500.5, 30))
      .message(1, test::ohlc("1d", 2480.1, 2512.35, 2475.05, 2500.5, 1234567));
  Pb frame;
  // Entries are field 2 of the frame. Fields 1 and 3 are placed around the entry so that the
  // reader has to step over them.
  frame.varint(1, 1)
      .message(2, entry("NSE_EQ|INE002A01018",
                        test::market_feed(test::ltpc(2500.4567, 2490.1, 1766030000123, 15), ohlc_list,
                                          1234567, 8910.0)))
      .varint(3, 1766030000123);
  const auto ticks = decode_upstox_feed(frame.span(), hosts(), receipt());
  ASSERT_EQ(ticks.size(), 1u);
  // Fields not assigned here keep their defaults, and the decoder's tick must have them too.
  LiveTick want;
  want.broker_key = "NSE_EQ|INE002A01018";
  want.symbol = "RELIANCE";
  want.time = ist::format_time(kNow);
  want.date = ist::format_date(kNow);
  want.source = "upstox_ws_v3";
  want.last_price = 2500.4567;
  want.last_qty = 15;
  want.open = 2480.1;
  want.high = 2512.35;
  want.low = 2475.05;
  want.close = 2490.1;
  want.volume = 1234567;
  want.open_interest = 8910;
  want.time_secs = kNow;
  EXPECT_EQ(ticks[0], want);
}

// The faults of a search by shape, each on a frame as the broker sends it.
TEST(UpstoxFeedDecoder, PriceComesFromThePriceRecord) {
  // A nested message whose own field 1 is a double, just like the last price in the record around
  // it. A reader that ignores nesting could pick up 777.25.
  Pb iep;
  iep.f64(1, 777.25);
  Pb pre_open_price = test::ltpc(501.5, 498);
  pre_open_price.message(5, iep);
  // The last trade price is 0 here and the nested 777.25 is the only positive value at a field 1,
  // so the right answer is no tick.
  Pb pre_open_no_trade = test::ltpc(0, 498);
  pre_open_no_trade.message(5, iep);
  Pb greeks;  // delta first, at field 1
  // 0.53 would pass every range check for a price; only its place in the message tells that it is
  // not one.
  greeks.f64(1, 0.53).f64(2, -12.5).f64(3, 0.002).f64(4, 9.1);
  Pb untraded_option;  // proto3 leaves ltp = 0 out
  untraded_option.message(1, Pb().varint(2, 1766030000000).f64(4, 3.5)).message(3, greeks).varint(4, 0).f64(5, 750);
  Pb traded_option;
  // The same layout with a trade in it: field 4 holds the day volume of 1500 and field 5 the open
  // interest of 750, which must end up in their own tick fields.
  traded_option.message(1, test::ltpc(0.05, 0.1, 1766030000000, 750)).message(3, greeks).varint(4, 1500).f64(5, 750);
  Pb currency;
  // Both prices need four decimals; rounding to two would turn 83.2525 into 83.25.
  currency.message(1, test::ltpc(83.2525, 83.2475));

  // Wraps one feed in a complete frame. The key has no entry in hosts(), which does not matter
  // because the symbol is not checked here.
  const auto one = [](const Pb& feed) {
    return decode_upstox_feed(Pb().message(2, entry("NSE_FO|1", feed)).span(), hosts(), receipt());
  };
  // The field number chooses the feed kind: 1 is a bare price record, 3 is the record with greeks,
  // volume and open interest.
  const auto with_iep = one(Pb().message(1, pre_open_price));
  ASSERT_EQ(with_iep.size(), 1u);
  EXPECT_EQ(with_iep[0].last_price, 501.5);
  EXPECT_EQ(with_iep[0].close, 498);
  EXPECT_TRUE(one(Pb().message(1, pre_open_no_trade)).empty()) << "iep is not a trade";
  EXPECT_TRUE(one(Pb().message(3, untraded_option)).empty()) << "delta is not a price";

  const auto cheap = one(Pb().message(3, traded_option));
  ASSERT_EQ(cheap.size(), 1u);
  // Exact comparison is sound here: a whole number of ten-thousandths divided by 10,000 gives the
  // same double as the literal.
  EXPECT_EQ(cheap[0].last_price, 0.05);
  EXPECT_EQ(cheap[0].close, 0.1);
  EXPECT_EQ(cheap[0].last_qty, 750u);
  EXPECT_EQ(cheap[0].volume, 1500u);
  EXPECT_EQ(cheap[0].open_interest, 750u);

  const auto quarter_paise = one(currency);
  ASSERT_EQ(quarter_paise.size(), 1u);
  EXPECT_EQ(quarter_paise[0].last_price, 83.2525);
  EXPECT_EQ(quarter_paise[0].close, 83.2475);
}

// Runs one price or count at a time through a complete frame, with the limits and the values on
// either side of them.
TEST(UpstoxFeedDecoder, PricesAndCounts) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  constexpr double kInf = std::numeric_limits<double>::infinity();
  struct Case {
    std::string label;
    double ltp, cp;
    // When empty, the case expects no tick and its `close` is not looked at.
    std::optional<double> last;  // none: no tick
    double close;
  } prices[] = {
      {"four decimals kept", 250.1234, 249.5, 250.1234, 249.5},
      {"a fifth decimal rounds", 250.12346, 249.99994, 250.1235, 249.9999},
      {"the minimum option tick", 0.05, 0, 0.05, 0.05},
      {"a tenth of a paisa rounds to 0.0001", 0.00005, 0, 0.0001, 0.0001},
      {"rounds to zero: no tick", 0.00004, 1, std::nullopt, 0},
      {"zero", 0, 100, std::nullopt, 0},
      {"negative", -5, 100, std::nullopt, 0},
      {"NaN", kNaN, 100, std::nullopt, 0},
      {"infinity", kInf, 100, std::nullopt, 0},
      {"ceiling is exclusive", 10'000'000.0, 100, std::nullopt, 0},
      {"just below the ceiling", 9'999'999.99, 100, 9'999'999.99, 100},
      {"close NaN: the last price", 10, kNaN, 10, 10},
      {"close negative: the last price", 10, -1, 10, 10},
      {"close above the ceiling: the last price", 10, 2e7, 10, 10},
  };
  // Rounding decides several rows: 0.00005 is half of the smallest step and goes up to 0.0001,
  // while 0.00004 goes down to 0 and gives no tick. An unusable last price drops the tick, but an
  // unusable close only falls back: a last price of 10 with a close of -1 gives 10 for both.
  for (const auto& c : prices) {
    const auto ticks = decode_upstox_feed(
        Pb().message(2, entry("NSE_EQ|A", ltpc_feed(c.ltp, c.cp))).span(), hosts(), receipt());
    if (!c.last) {
      EXPECT_TRUE(ticks.empty()) << c.label;
      continue;
    }
    ASSERT_EQ(ticks.size(), 1u) << c.label;
    EXPECT_EQ(ticks[0].last_price, *c.last) << c.label;
    EXPECT_EQ(ticks[0].close, c.close) << c.label;
    // A bare price record has no OHLC list, so the open must equal the rounded last price, not the
    // raw input.
    EXPECT_EQ(ticks[0].open, *c.last) << c.label << ": no OHLC, the last price";
    EXPECT_EQ(ticks[0].volume, 0u) << c.label << ": the price record carries no day volume";
  }

  // Inputs are signed and a double, as on the wire; the expected values are unsigned, so a plain
  // cast of -5 would show up as a huge number.
  struct Counts {
    std::string label;
    std::int64_t ltq, vtt;
    double oi;
    std::uint64_t last_qty, volume, open_interest;
  } counts[] = {
      {"plain", 5, 1000, 250, 5, 1000, 250},
      {"negative counts are 0", -5, -1000, -250, 0, 0, 0},
      {"open interest rounds to the nearest count", 0, 0, 1234.5, 0, 0, 1235},
      {"open interest NaN", 0, 0, kNaN, 0, 0, 0},
      {"open interest beyond 64 bits saturates", 0, 0, 1e30, 0, 0, UINT64_MAX},
      {"int64 extremes", INT64_MAX, INT64_MIN, 0, INT64_MAX, 0, 0},
  };
  // The prices stay at 10 and 9 so that a tick comes out each time and only the counts vary. For
  // the extremes, INT64_MAX must pass unchanged as the last quantity, while INT64_MIN as the
  // volume becomes 0.
  for (const auto& c : counts) {
    const auto ticks = decode_upstox_feed(
        Pb().message(2, entry("NSE_EQ|A", test::market_feed(test::ltpc(10, 9, 0, c.ltq), Pb(), c.vtt, c.oi)))
            .span(),
        hosts(), receipt());
    ASSERT_EQ(ticks.size(), 1u) << c.label;
    EXPECT_EQ(ticks[0].last_qty, c.last_qty) << c.label;
    EXPECT_EQ(ticks[0].volume, c.volume) << c.label;
    EXPECT_EQ(ticks[0].open_interest, c.open_interest) << c.label;
  }
}

// Places the "1d" bar before, after and without an intraday one, since it must be found by its
// interval name and not by its position.
TEST(UpstoxFeedDecoder, DayOhlc) {
  struct Case {
    std::string label;
    Pb ohlc_list;
    double open, high, low;
  } cases[] = {
      {"no list: the last price", Pb(), 100, 100, 100},
      {"the \"1d\" entry after an intraday one",
       Pb().message(1, test::ohlc("I1", 1, 2, 0.5, 1)).message(1, test::ohlc("1d", 98, 101.5, 97.25, 100)), 98,
       101.5, 97.25},
      {"the \"1d\" entry before an intraday one",
       Pb().message(1, test::ohlc("1d", 98, 101.5, 97.25, 100)).message(1, test::ohlc("I1", 1, 2, 0.5, 1)), 98,
       101.5, 97.25},
      {"only intraday entries: the last price", Pb().message(1, test::ohlc("I1", 1, 2, 0.5, 1)), 100, 100, 100},
      {"missing day values: the last price each", Pb().message(1, test::ohlc("1d", 0, 101, -1, 100)), 100, 101,
       100},
  };
  // Each missing day value falls back by itself: with open 0, high 101 and low -1 against a last
  // price of 100, the tick has 100, 101 and 100.
  for (const auto& c : cases) {
    const auto ticks = decode_upstox_feed(
        Pb().message(2, entry("NSE_EQ|A", test::market_feed(test::ltpc(100, 99), c.ohlc_list, 0, 0))).span(),
        hosts(), receipt());
    ASSERT_EQ(ticks.size(), 1u) << c.label;
    EXPECT_EQ(ticks[0].open, c.open) << c.label;
    EXPECT_EQ(ticks[0].high, c.high) << c.label;
    EXPECT_EQ(ticks[0].low, c.low) << c.label;
    // The day bars carry a close of 100, the price record 99. The tick must take the one from the
    // price record.
    EXPECT_EQ(ticks[0].close, 99) << c.label << ": the previous close";
  }
}

// Covers how entries are read and where reading stops. The malformed pieces are built first and
// then placed in frames in the table.
TEST(UpstoxFeedDecoder, BinaryFrames) {
  Pb key_replaced;
  // Two key fields in one entry: in protobuf the last value of a singular field wins. The close of
  // 0 also makes the last price stand in.
  key_replaced.bytes(1, "OLD|1").bytes(1, "NSE_INDEX|Nifty 50").message(2, ltpc_feed(24000.5, 0));

  Pb no_key, empty_key, no_feed;
  // Apart from the key these entries would tick, so an empty result is due to the missing or empty
  // key alone.
  no_key.message(2, ltpc_feed(1, 1));
  empty_key.bytes(1, "").message(2, ltpc_feed(100, 1));
  no_feed.bytes(1, "NSE_INDEX|Nifty 50");

  Pb bad_utf8;
  // The lone \xFF gives one replacement character, and the cut sequence \xE2\x82 gives one for
  // both of its bytes.
  bad_utf8.bytes(1, "NSE\xFF|X\xE2\x82").message(2, ltpc_feed(10, 0));

  Pb entry_with_bad_tail;  // key and feed first, then a field cut short
  // Wire type 1 needs eight bytes and only one follows. Key and feed have been read by then, yet
  // the entry must give nothing, so a tick may not be released before its entry has been read to
  // the end.
  entry_with_bad_tail.bytes(1, "NSE_EQ|A").message(2, ltpc_feed(10, 0)).tag(9, 1).raw("\x01");
  Pb entry_with_bad_feed;
  // Wire type 7 does not exist. The fault sits two levels inside the entry and must still cost
  // that entry its tick.
  entry_with_bad_feed.bytes(1, "NSE_EQ|A").message(2, Pb().message(1, Pb().tag(4, 7)));
  Pb entry_with_unknowns;  // unknown entry fields of every kind are skipped
  entry_with_unknowns.varint(5, 1).f32(6, 2).f64(7, 3).tag(8, 3).tag(8, 4).bytes(1, "NSE_EQ|A")
      .message(2, ltpc_feed(10, 0));
  Pb key_as_varint;  // a key field of another wire type is no key
  // The feed is sound, so taking the number as a key, or ignoring the wire type, would produce a
  // tick.
  key_as_varint.varint(1, 5).message(2, ltpc_feed(10, 0));

  struct Case {
    std::string label;
    Pb frame;
    std::vector<Want> want;
  } cases[] = {
      {"two entries in order",
       Pb().message(2, entry("NSE_INDEX|Nifty 50", ltpc_feed(24000.5, 23950)))
           .message(2, entry("NSE_EQ|INE002A01018", ltpc_feed(2500, 2490))),
       {{"NSE_INDEX|Nifty 50", "NIFTY-I", 24000.5, 23950},
        {"NSE_EQ|INE002A01018", "RELIANCE", 2500, 2490}}},
      {"colon key found by its bar form, unknown key as itself",
       Pb().message(2, entry("NSE_INDEX:Nifty 50", ltpc_feed(1, 1)))
           .message(2, entry("BSE_EQ:500325", ltpc_feed(2, 2))),
       {{"NSE_INDEX:Nifty 50", "NIFTY-I", 1, 1}, {"BSE_EQ:500325", "BSE_EQ:500325", 2, 2}}},
      {"a key repeated in one frame ticks each time",
       Pb().message(2, entry("NSE_EQ|A", ltpc_feed(1, 1))).message(2, entry("NSE_EQ|A", ltpc_feed(2, 2))),
       {{"NSE_EQ|A", "NSE_EQ|A", 1, 1}, {"NSE_EQ|A", "NSE_EQ|A", 2, 2}}},
      {"a later key replaces an earlier one", Pb().message(2, key_replaced),
       {{"NSE_INDEX|Nifty 50", "NIFTY-I", 24000.5, 24000.5}}},
      {"entries without key or feed give nothing",
       Pb().message(2, no_key).message(2, empty_key).message(2, no_feed).message(2, key_as_varint), {}},
      {"invalid UTF-8 in a key becomes U+FFFD", Pb().message(2, bad_utf8),
       {{"NSE\xEF\xBF\xBD|X\xEF\xBF\xBD", "NSE\xEF\xBF\xBD|X\xEF\xBF\xBD", 10, 10}}},
      {"a malformed entry gives nothing, the next one ticks",
       Pb().message(2, entry_with_bad_tail).message(2, entry_with_bad_feed)
           .message(2, entry("NSE_EQ|B", ltpc_feed(3, 3))),
       {{"NSE_EQ|B", "NSE_EQ|B", 3, 3}}},
      {"unknown entry fields are skipped", Pb().message(2, entry_with_unknowns), {{"NSE_EQ|A", "NSE_EQ|A", 10, 10}}},
      {"unknown top-level fields of every kind are skipped",
       Pb().varint(1, 1).f32(9, 7).f64(10, 1.0).bytes(5, "junk\xFF").tag(11, 3).tag(11, 4)
           .message(4, Pb().message(1, Pb().bytes(1, "NSE_EQ").varint(2, 2)))
           .message(2, entry("NSE_EQ|A", ltpc_feed(3, 3))).varint(3, 1766030000123),
       {{"NSE_EQ|A", "NSE_EQ|A", 3, 3}}},
      {"a top-level field of wire type 6 ends the frame",
       Pb().message(2, entry("NSE_EQ|A", ltpc_feed(1, 1))).tag(4, 6)
           .message(2, entry("NSE_EQ|B", ltpc_feed(2, 2))),
       {{"NSE_EQ|A", "NSE_EQ|A", 1, 1}}},
      {"an entry body running past the frame ends it",
       Pb().message(2, entry("NSE_EQ|A", ltpc_feed(1, 1))).tag(2, 2).raw_varint(500).raw("abc"),
       {{"NSE_EQ|A", "NSE_EQ|A", 1, 1}}},
      {"an over-long top-level varint ends the frame",
       Pb().message(2, entry("NSE_EQ|A", ltpc_feed(4, 4))).tag(1, 0).raw("\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF")
           .message(2, entry("NSE_EQ|B", ltpc_feed(4, 4))),
       {{"NSE_EQ|A", "NSE_EQ|A", 4, 4}}},
      {"empty frame", Pb(), {}},
  };
  // The damage cases differ by level. Inside an entry, the entry's length still tells where the
  // next one starts, so "NSE_EQ|B" ticks. At the top level nothing tells where to resume, so
  // reading ends, and ticks from earlier entries are kept. A declared length of 500 with three
  // bytes left is such an end, as is a varint that still continues after its tenth byte.
  for (const auto& c : cases) {
    expect_ticks(decode_upstox_feed(c.frame.span(), hosts(), receipt()), c.want, c.label);
  }
}

TEST(UpstoxFeedDecoder, EveryTruncationStaysInBoundsAndKeepsWholeEntries) {
  // Built separately because its size marks the offset at which the first entry becomes complete.
  const Pb first = Pb().message(2, entry("NSE_INDEX|Nifty 50", ltpc_feed(24000.5, 23950)));
  Pb frame = first;
  frame.message(2, entry("NSE_EQ|INE002A01018",
                         test::market_feed(test::ltpc(2500, 2490), Pb().message(1, test::ohlc("1d", 1, 2, 1, 2)),
                                           5, 6)));
  const std::string& bytes = frame.str();
  // Runs through the full length as well, the one case in which both entries must tick.
  for (std::size_t n = 0; n <= bytes.size(); ++n) {
    // A heap copy of exactly n bytes, so a read past it would be a real overrun.
    std::vector<std::uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
    const auto ticks = decode_upstox_feed(cut, hosts(), receipt());
    // Two ticks for the uncut frame, one from the end of the first entry on, none before that. A
    // partly read second entry must not tick, even if its price has already arrived.
    const std::size_t want = n == bytes.size() ? 2 : n >= first.str().size() ? 1 : 0;
    EXPECT_EQ(ticks.size(), want) << "length " << n;
  }
}

// Looks for crashes and overruns, not for particular ticks. A small overrun may pass unnoticed in
// a plain build; a memory checker such as AddressSanitizer reports it.
TEST(UpstoxFeedDecoder, MutatedFramesNeverReadOutOfBounds) {
  Pb frame;
  frame.varint(1, 1).message(2, entry("NSE_INDEX|Nifty 50", ltpc_feed(24000.5, 23950)))
      .message(2, entry("NSE_EQ|INE002A01018",
                        test::market_feed(test::ltpc(2500, 2490), Pb().message(1, test::ohlc("1d", 1, 2, 1, 2)),
                                          5, 6)))
      .varint(3, 1766030000123);
  // The seed is fixed and the sequence of mt19937 is set by the standard, so a failing round comes
  // back on the next run.
  std::mt19937 rng(7);
  for (int round = 0; round < 5000; ++round) {
    std::vector<std::uint8_t> bytes(frame.str().begin(), frame.str().end());
    // Overwrites one to four bytes. The bytes are copied afresh from the sound frame each round,
    // so damage does not build up and the modulo below is never by zero.
    for (int flips = 1 + static_cast<int>(rng() % 4); flips > 0; --flips) {
      bytes[rng() % bytes.size()] = static_cast<std::uint8_t>(rng());
    }
    // The new length runs from 0 to the full size, so empty and uncut frames both occur.
    bytes.resize(rng() % (bytes.size() + 1));
    bytes.shrink_to_fit();  // exactly sized, so an overrun leaves the allocation
    // Damage may leave entries readable with other values, so the number of ticks is open. What
    // must hold for those that come out is that their prices lie within the accepted range.
    for (const auto& tick : decode_upstox_feed(bytes, hosts(), receipt())) {
      for (double price : {tick.last_price, tick.open, tick.high, tick.low, tick.close}) {
        EXPECT_GT(price, 0.0);
        EXPECT_LT(price, 10'000'000.0);
      }
    }
  }
}

TEST(UpstoxFeedDecoder, DeepGroupsNeitherCrashNorRunAway) {
  // Opens `depth` nested groups of an unknown field and closes them again: wire type 3 starts a
  // group and 4 ends it.
  auto grouped = [](int depth) {
    std::string groups;
    for (int i = 0; i < depth; ++i) groups += Pb().tag(9, 3).str();
    for (int i = 0; i < depth; ++i) groups += Pb().tag(9, 4).str();
    Pb feed;
    // The groups stand before the price record, so the reader has to get through them before it
    // can find the price of 42.
    feed.raw(groups).message(1, test::ltpc(42, 41));
    return Pb().message(2, entry("NSE_EQ|A", feed));
  };
  // Moderate nesting is legal and must be skipped without losing the tick.
  EXPECT_EQ(decode_upstox_feed(grouped(50).span(), hosts(), receipt()).size(), 1u);
  // Beyond the limit the entry gives nothing, though its groups are balanced and its price is
  // sound.
  EXPECT_TRUE(decode_upstox_feed(grouped(upstox::kMaxGroupDepth + 5).span(), hosts(), receipt()).empty());
  // Far deeper than the limit: a reader that recursed once per group without a bound could exhaust
  // the stack here.
  EXPECT_TRUE(decode_upstox_feed(grouped(100'000).span(), hosts(), receipt()).empty());
}

// The text search recurses per object level: a frame nested past the tree
// limit is refused as unreadable, and a deep tree built otherwise is cut off.
TEST(UpstoxFeedDecoder, TextFramesOfBoundedDepth) {
  // nested(1) gives {"feeds":{"K":{"a":{"ltp":5}}}}, four objects deep, so the depth is `levels`
  // plus 3. The closing braces match the same sum.
  auto nested = [](std::size_t levels) {
    std::string text = R"({"feeds":{"K":)";
    for (std::size_t i = 0; i < levels; ++i) text += R"({"a":)";
    text += R"({"ltp":5})";
    text += std::string(levels, '}') + "}}";
    return text;
  };
  // Root, "feeds", the levels (the first is the feed itself) and the object holding "ltp".
  const std::size_t fits = kMaxJsonTreeDepth - 3;
  // The deepest text that is still accepted, so the limit itself is usable.
  expect_ticks(decode_upstox_text_frame(nested(fits), hosts(), receipt()), {{"K", "K", 5, 5}}, "fits");
  // One level more gives no ticks at all, instead of a search that stops partway.
  expect_ticks(decode_upstox_text_frame(nested(fits + 1), hosts(), receipt()), {}, "one too deep");
  expect_ticks(decode_upstox_text_frame(nested(200'000), hosts(), receipt()), {}, "very deep");

  // Built in memory, so the limit applied to text does not come into play and find_json_ltp has to
  // stop by its own bound.
  nlohmann::json tree = {{"ltp", 5}};
  for (int i = 0; i < 200'000; ++i) {
    nlohmann::json outer = nlohmann::json::object();
    // Moved, not copied: a copy would walk the whole tree built so far on each of the 200,000
    // rounds.
    outer["a"] = std::move(tree);
    tree = std::move(outer);
  }
  // The price lies at the very bottom, so an empty result shows that the search gave up before
  // reaching it.
  EXPECT_FALSE(upstox::find_json_ltp(tree).has_value());
}

// Text frames are searched for a price by name. The cases fix which members count, which are
// passed over and what unusable text gives.
TEST(UpstoxFeedDecoder, TextFrames) {
  struct Case {
    std::string label, text;
    std::vector<Want> want;
  } cases[] = {
      {"own ltp, exact host lookup, ascending keys",
       R"({"feeds":{"NSE_INDEX|Nifty 50":{"ltp":24000.1234},"NSE_EQ|INE002A01018":{"ltp":2500}},"type":"live_feed"})",
       {{"NSE_EQ|INE002A01018", "RELIANCE", 2500, 2500},
        {"NSE_INDEX|Nifty 50", "NIFTY-I", 24000.1234, 24000.1234}}},
      {"no colon retry for text keys", R"({"feeds":{"NSE_INDEX:Nifty 50":{"ltp":1}}})",
       {{"NSE_INDEX:Nifty 50", "NSE_INDEX:Nifty 50", 1, 1}}},
      {"ltp nested in another member",
       R"({"feeds":{"K":{"ltp":0,"ff":{"marketFF":{"ltpc":{"ltp":12.5}}}}}})", {{"K", "K", 12.5, 12.5}}},
      {"ohlc and depth are not searched",
       R"({"feeds":{"K":{"ltp":0,"ohlc":{"ltp":5},"depth":{"ltp":6}}}})", {}},
      {"negative and text ltp passed over",
       R"({"feeds":{"K":{"ltp":-1,"a":{"ltp":"7"},"b":{"ltp":8}}}})", {{"K", "K", 8, 8}}},
      {"arrays are not searched", R"({"feeds":{"K":{"list":[{"ltp":9}]}}})", {}},
      {"not JSON", "{feeds", {}},
      {"no feeds", R"({"type":"market_info"})", {}},
      {"feeds not an object", R"({"feeds":[1]})", {}},
      {"not an object", "[1,2]", {}},
  };
  // Ticks come in ascending key order, not in text order: "NSE_EQ" sorts before "NSE_INDEX". A
  // feed's own positive ltp is used; otherwise nested objects are searched, so with -1 outside,
  // the text "7" in "a" is passed over and the 8 in "b" is taken.
  for (const auto& c : cases) {
    expect_ticks(decode_upstox_text_frame(c.text, hosts(), receipt()), c.want, c.label);
  }
  // The table compares only key, symbol, last price and close, so the remaining fields are checked
  // once here.
  const auto ticks = decode_upstox_text_frame(R"({"feeds":{"K":{"ltp":3}}})", hosts(), receipt());
  ASSERT_EQ(ticks.size(), 1u);
  EXPECT_EQ(ticks[0].source, "upstox_ws_v3");
  // The frame holds nothing but a price, so the open falls back to it, as in a binary frame
  // without OHLC.
  EXPECT_DOUBLE_EQ(ticks[0].open, 3);
  EXPECT_EQ(ticks[0].volume, 0u);
  EXPECT_EQ(ticks[0].time_secs, kNow);
}

// Sound sequences must come through unchanged, and broken ones must give an exact number of
// replacement characters.
TEST(UpstoxFeedDecoder, Utf8Lossy) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"plain", "plain"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"a\x80" "b", "a\xEF\xBF\xBD" "b"},
      {"\xE2\x82", "\xEF\xBF\xBD"},                      // one replacement for a cut sequence
      {"\xE2\x82X", "\xEF\xBF\xBDX"},
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogates are not UTF-8
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  // A sequence that starts well and is cut gives one replacement for the part read. A byte that
  // cannot continue the one before is replaced by itself: \xA0 may not follow \xED, so three bytes
  // give three, and \x90 may not follow \xF4, so four give four.
  for (const auto& c : cases) {
    // Only a view of the case's string; the cast is needed because the decoder works on unsigned
    // bytes.
    const upstox::Bytes in(reinterpret_cast<const std::uint8_t*>(c.in.data()), c.in.size());
    EXPECT_EQ(upstox::utf8_lossy(in), c.out) << testing::PrintToString(c.in);
  }
}

}  // namespace
}  // namespace tarvine
