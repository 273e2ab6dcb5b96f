/*
 * Checks the decoding of Dhan's binary feed packets into ticks, disconnect errors or nothing.
 * Packets are built byte by byte with the helpers from dhan_packets.h and passed to
 * decode_dhan_packet with a symbol map and a fixed receipt time. The first byte selects the kind,
 * and each kind has a minimum length below which it yields nothing. Other tests pin the rounding
 * of prices, the order of symbol lookups and the date and time texts, which follow India time.
 */
#include "core/brokers/dhan/packet_decoder.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "tests/brokers_dhan/dhan_packets.h"

namespace tarvine {
namespace {

using test::DhanPacket;
using test::dhan_full;
using test::dhan_quote;
using test::dhan_ticker;

constexpr std::int64_t kNow = 1734500000;  // 2024-12-18 11:03:20 IST

// The map mixes "segment:id" keys with bare ids. 777 has only the bare form and 4242 only the full
// one, so each step of the lookup can be reached separately.
DhanSymbolMap symbols() {
  return {{"IDX_I:13", "NIFTY-I"}, {"13", "NIFTY-I"}, {"NSE_EQ:2885", "RELIANCE"},
          {"2885", "RELIANCE"},    {"777", "BYID"},   {"NSE_FNO:4242", "NIFTY24DECFUT"}};
}

// Returns a value, so it can't use the ASSERT macros, which need a void function. On a wrong
// result it records the failure and returns an empty tick, instead of letting std::get throw.
LiveTick expect_tick(const DhanPacketResult& result) {
  EXPECT_TRUE(std::holds_alternative<LiveTick>(result));
  return std::holds_alternative<LiveTick>(result) ? std::get<LiveTick>(result) : LiveTick{};
}

TEST(DhanDecodePacket, TickerFillsEveryField) {
  const auto tick = expect_tick(decode_dhan_packet(dhan_ticker(0, 13, 24567.85f).bytes(),
                                                   symbols(), kNow));
  // Comparing the whole struct also proves that the fields not set here keep their defaults. A
  // ticker packet has one price, so the four day prices take that value too.
  LiveTick expected;
  expected.broker_key = "IDX_I:13";
  expected.symbol = "NIFTY-I";
  expected.time = "11:03:20";
  expected.date = "2024-12-18";
  expected.source = "dhan_ws_v2";
  expected.last_price = expected.open = expected.high = expected.low = expected.close = 24567.85;
  expected.time_secs = kNow;
  EXPECT_EQ(tick, expected);
}

TEST(DhanDecodePacket, QuoteReadsItsLayout) {
  // The four day prices are in the packet's order of open, close, high, low. Each value is
  // different, so reading a wrong offset shows up.
  const auto tick = expect_tick(decode_dhan_packet(
      dhan_quote(1, 2885, 1234.5f, 75, 1'000'000, 1220.1f, 1210.25f, 1240.0f, 1215.55f).bytes(),
      symbols(), kNow));
  EXPECT_EQ(tick.broker_key, "NSE_EQ:2885");
  EXPECT_EQ(tick.symbol, "RELIANCE");
  EXPECT_DOUBLE_EQ(tick.last_price, 1234.5);
  EXPECT_EQ(tick.last_qty, 75u);
  EXPECT_EQ(tick.volume, 1'000'000u);
  EXPECT_DOUBLE_EQ(tick.open, 1220.1);
  EXPECT_DOUBLE_EQ(tick.close, 1210.25);
  EXPECT_DOUBLE_EQ(tick.high, 1240.0);
  EXPECT_DOUBLE_EQ(tick.low, 1215.55);
  EXPECT_EQ(tick.open_interest, 0u);
  EXPECT_EQ(tick.bid, 0.0);
  EXPECT_EQ(tick.ask, 0.0);
  EXPECT_EQ(tick.source, "dhan_ws_v2");
}

TEST(DhanDecodePacket, FullReadsItsLayoutWithOpenInterest) {
  const auto tick = expect_tick(decode_dhan_packet(
      dhan_full(2, 4242, 24601.3f, 65535, 4'000'000'000u, 12'345'678, 24500.0f, 24480.5f,
                24650.75f, 24490.0f)
          .bytes(),
      symbols(), kNow));
  EXPECT_EQ(tick.broker_key, "NSE_FNO:4242");
  EXPECT_EQ(tick.symbol, "NIFTY24DECFUT");
  EXPECT_DOUBLE_EQ(tick.last_price, 24601.3);
  EXPECT_EQ(tick.last_qty, 65535u);
  EXPECT_EQ(tick.volume, 4'000'000'000u);
  EXPECT_EQ(tick.open_interest, 12'345'678u);
  EXPECT_DOUBLE_EQ(tick.open, 24500.0);
  EXPECT_DOUBLE_EQ(tick.close, 24480.5);
  EXPECT_DOUBLE_EQ(tick.high, 24650.75);
  EXPECT_DOUBLE_EQ(tick.low, 24490.0);
}

TEST(DhanDecodePacket, MissingDayPricesFallBackToLastPrice) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The four bad values land in open, close, high and low in turn: zero, negative, too small to
  // survive rounding, and NaN. Only the last price has to be valid for the tick to be kept.
  const auto tick = expect_tick(decode_dhan_packet(
      dhan_quote(1, 2885, 100.0f, 1, 1, 0.0f, -3.0f, 0.00001f, nan).bytes(), symbols(), kNow));
  EXPECT_EQ(tick.open, 100.0);
  EXPECT_EQ(tick.close, 100.0);
  EXPECT_EQ(tick.high, 100.0);  // rounds to 0
  EXPECT_EQ(tick.low, 100.0);
}

TEST(DhanDecodePacket, SymbolLookupKeyThenIdThenKeyItself) {
  // The full key is tried first, then the bare id, and at last the key itself serves as the
  // symbol. The id 4294967295 is the largest 32-bit value and must be printed as unsigned.
  const struct {
    std::uint8_t segment;
    std::uint32_t id;
    const char* key;
    const char* symbol;
  } cases[] = {
      {1, 2885, "NSE_EQ:2885", "RELIANCE"},
      {2, 777, "NSE_FNO:777", "BYID"},        // key absent, bare id present
      {2, 2885, "NSE_FNO:2885", "RELIANCE"},  // same id on another segment
      {8, 9999, "BSE_FNO:9999", "BSE_FNO:9999"},
      {6, 2885, "NSE_EQ:2885", "RELIANCE"},  // unknown segment codes read as NSE_EQ
      {200, 2885, "NSE_EQ:2885", "RELIANCE"},
      {3, 4294967295u, "NSE_CURRENCY:4294967295", "NSE_CURRENCY:4294967295"},
      {0, 0, "IDX_I:0", "IDX_I:0"},
  };
  for (const auto& c : cases) {
    const auto tick = expect_tick(
        decode_dhan_packet(dhan_ticker(c.segment, c.id, 10.0f).bytes(), symbols(), kNow));
    EXPECT_EQ(tick.broker_key, c.key);
    EXPECT_EQ(tick.symbol, c.symbol);
  }
}

TEST(DhanDecodePacket, PacketsWithoutAQuoteGiveNothing) {
  const float inf = std::numeric_limits<float>::infinity();
  // Covers three reasons for giving nothing: a packet one byte short of its kind's minimum, a kind
  // that is not decoded, and a last price that is not finite or not above zero after rounding.
  // Unlike a missing day price, a bad last price has nothing to fall back on.
  const struct {
    const char* what;
    std::vector<std::uint8_t> bytes;
  } cases[] = {
      {"empty", {}},
      {"7 bytes", DhanPacket(2, 7, 1, 1).bytes()},
      {"header only ticker", DhanPacket(2, 8, 1, 2885).bytes()},
      {"ticker of 15 bytes", DhanPacket(2, 15, 1, 2885).f32(8, 10.0f).bytes()},
      {"quote of 49 bytes", DhanPacket(4, 49, 1, 2885).f32(8, 10.0f).bytes()},
      {"full of 161 bytes", DhanPacket(8, 161, 1, 2885).f32(8, 10.0f).bytes()},
      {"disconnect of 9 bytes", DhanPacket(50, 9, 0, 0).bytes()},
      {"index packet (code 1)", DhanPacket(1, 16, 0, 13).f32(8, 10.0f).bytes()},
      {"oi packet (code 5)", DhanPacket(5, 12, 2, 4242).bytes()},
      {"prev close (code 6)", DhanPacket(6, 16, 1, 2885).f32(8, 10.0f).bytes()},
      {"market status (code 7)", DhanPacket(7, 8, 0, 0).bytes()},
      {"unknown code 99", DhanPacket(99, 200, 1, 2885).f32(8, 10.0f).bytes()},
      {"ticker price 0", dhan_ticker(1, 2885, 0.0f).bytes()},
      {"ticker price negative", dhan_ticker(1, 2885, -5.0f).bytes()},
      {"ticker price rounds to 0", dhan_ticker(1, 2885, 0.00004f).bytes()},
      {"ticker price NaN", dhan_ticker(1, 2885, std::nanf("")).bytes()},
      {"ticker price infinite", dhan_ticker(1, 2885, inf).bytes()},
      {"quote price rounds to 0", dhan_quote(1, 2885, 0.00004f, 1, 1, 1, 1, 1, 1).bytes()},
      {"full price 0", dhan_full(1, 2885, 0.0f, 1, 1, 1, 1, 1, 1, 1).bytes()},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(std::holds_alternative<std::monostate>(decode_dhan_packet(c.bytes, symbols(), kNow)))
        << c.what;
  }
}

TEST(DhanDecodePacket, EveryLengthOfEveryKindIsReadInBounds) {
  // Each message is exactly its own size, so a read past the end is caught by
  // the sanitizers; a kind gives a result only from its minimum length on.
  const std::pair<std::uint8_t, std::size_t> kinds[] = {{2, 16}, {4, 50}, {8, 162}, {50, 10},
                                                        {1, 1000}, {6, 1000}, {255, 1000}};
  // A minimum of 1000 lies beyond the longest size tried, so those kinds must give nothing at
  // every length.
  for (const auto& [code, minimum] : kinds) {
    for (std::size_t size = 0; size <= 170; ++size) {
      std::vector<std::uint8_t> bytes(size, 0x41);  // every float 12.078431
      if (size > 0) bytes[0] = code;
      const auto result = decode_dhan_packet(bytes, symbols(), kNow);
      const bool expect_something = size >= 8 && size >= minimum;
      // For code 50 the result is an Error and not a tick, so the check is only that something
      // came back.
      EXPECT_EQ(!std::holds_alternative<std::monostate>(result), expect_something)
          << int(code) << " size " << size;
    }
  }
}

// The minimum length is a lower bound, not an exact size: bytes after the known fields are
// ignored.
TEST(DhanDecodePacket, LongerPacketsStillDecode) {
  auto quote = DhanPacket(4, 80, 1, 2885).f32(8, 5.0f);
  EXPECT_TRUE(std::holds_alternative<LiveTick>(decode_dhan_packet(quote.bytes(), symbols(), kNow)));
  auto ticker = DhanPacket(2, 50, 1, 2885).f32(8, 5.0f);
  EXPECT_TRUE(std::holds_alternative<LiveTick>(decode_dhan_packet(ticker.bytes(), symbols(), kNow)));
}

TEST(DhanDecodePacket, DisconnectPacketGivesItsReasonText) {
  const auto result = decode_dhan_packet(DhanPacket(50, 10, 0, 0).u16(8, 805).bytes(), symbols(), kNow);
  ASSERT_TRUE(std::holds_alternative<Error>(result));
  EXPECT_EQ(std::get<Error>(result).message,
            "Dhan WebSocket server disconnect packet received (code 805)");
  // The code is an unsigned 16-bit field, so its largest value must not turn into -1.
  EXPECT_EQ(dhan_disconnect_error(65535),
            "Dhan WebSocket server disconnect packet received (code 65535)");
}

TEST(DhanDecodePacket, PricesKeepFourDecimalsOfTheEncodedValue) {
  // Widening the float and rounding to four decimals would not be enough: 24567.35f is exactly
  // 24567.349609375 and would become 24567.3496. The expected 24567.35 is the short decimal the
  // float stands for, and that is what is cut to four places, as with 0.123456 giving 0.1235.
  const std::pair<float, double> cases[] = {
      {83.1275f, 83.1275},      // a currency price in 0.0025 ticks
      {83.13f, 83.13},          {0.0025f, 0.0025},
      {24567.35f, 24567.35},    // not the float's exact 24567.349609375
      {24567.85f, 24567.85},    {1215.55f, 1215.55},
      {150000.05f, 150000.05},  // the float's own step is wider than 0.01 here
      {1.0f / 3.0f, 0.3333},    {0.123456f, 0.1235},
      {0.00005f, 0.0001},       {-0.00005f, -0.0001},  // halves away from zero
      {0.00004f, 0.0},          {2.5f, 2.5},           {100.0f, 100.0},
      {-0.125f, -0.125}};
  // Compares exactly, without a tolerance, so the result must be the very double that the decimal
  // literal gives.
  for (const auto& [in, out] : cases) EXPECT_EQ(dhan_price(in), out) << in;
  // NaN is not equal to itself, so it can't go in the table above.
  EXPECT_TRUE(std::isnan(dhan_price(std::nanf(""))));
}

TEST(DhanDecodePacket, CurrencyTickKeepsItsFourDecimals) {
  // Rounding to two decimals would turn 83.1275 into 83.13 and 83.0025 into 83.0, so these prices
  // need all four.
  const auto tick = expect_tick(decode_dhan_packet(
      dhan_quote(3, 10093, 83.1275f, 1, 1, 83.1f, 83.0825f, 83.15f, 83.0025f).bytes(), symbols(), kNow));
  EXPECT_EQ(tick.broker_key, "NSE_CURRENCY:10093");
  EXPECT_EQ(tick.last_price, 83.1275);
  EXPECT_EQ(tick.open, 83.1);
  EXPECT_EQ(tick.close, 83.0825);
  EXPECT_EQ(tick.high, 83.15);
  EXPECT_EQ(tick.low, 83.0025);
}

TEST(DhanReceiptTimes, FollowTheSecondAndTheIndiaDay) {
  // One object is updated again and again, so a text kept from an earlier second or day would be
  // noticed. 40 seconds after 11:03:20 is 11:04:00, a change of minute.
  ist::TimeTexts t;
  EXPECT_EQ(t.update(kNow).time(), "11:03:20");
  EXPECT_EQ(t.update(kNow + 40).time(), "11:04:00");
  EXPECT_EQ(t.date(), "2024-12-18");
  // 13 hours later it is 00:03:20 on the 19th in India, but still 18:33:20 on the 18th in UTC.
  EXPECT_EQ(t.update(kNow + 13 * 3600).date(), "2024-12-19");  // midnight in India, not UTC
  EXPECT_EQ(t.secs(), kNow + 13 * 3600);
}

}  // namespace
}  // namespace tarvine
