// DhanHQ feed messages built by hand from the packet layouts: extreme values
// of every field read, every segment code, messages holding more than one
// packet, and each cut of such a message.
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "core/brokers/dhan/packet_decoder.h"
#include "tests/brokers_dhan/dhan_packets.h"

namespace tarvine {
namespace {

using test::DhanPacket;
using test::dhan_full;
using test::dhan_quote;
using test::dhan_ticker;

// Handed to the decoder as the receipt time, and each tick must give it back unchanged in
// time_secs.
constexpr std::int64_t kNow = 1734500000;
constexpr float kMax = std::numeric_limits<float>::max();
// Prices are read as the float's shortest decimal form: this one's.
constexpr double kMaxPrice = 3.4028235e38;
constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
// Above zero, yet the table expects no tick from it as a last price, and as a day price it gives
// way to the last price.
constexpr float kTiny = std::numeric_limits<float>::denorm_min();

// Maps one broker key, so a tick from segment code 1 and id 2885 must come out with this symbol.
const DhanSymbolMap kSymbols = {{"NSE_EQ:2885", "RELIANCE"}};

// Puts the packets end to end with nothing between them, so the second starts at the byte right
// after the first one ends.
std::vector<std::uint8_t> join(std::initializer_list<DhanPacket> packets) {
  std::vector<std::uint8_t> out;
  for (const auto& p : packets) out.insert(out.end(), p.bytes().begin(), p.bytes().end());
  return out;
}

// The price order after last (open, close, high, low) is the argument order of dhan_quote and
// dhan_full, so a row can be read across.
struct Want {
  double last, open, close, high, low;
  std::uint64_t qty, volume, oi;
};

TEST(DhanPacketTable, ExtremeValuesOfEveryField) {
  const struct {
    const char* label;
    std::vector<std::uint8_t> message;
    std::optional<Want> want;
  } cases[] = {
      {"ticker at the largest float", dhan_ticker(1, 2885, kMax).bytes(),
       Want{kMaxPrice, kMaxPrice, kMaxPrice, kMaxPrice, kMaxPrice, 0, 0, 0}},
      {"ticker at the smallest float above 0", dhan_ticker(1, 2885, kTiny).bytes(), std::nullopt},
      {"ticker at minus zero", dhan_ticker(1, 2885, -0.0f).bytes(), std::nullopt},
      {"ticker at minus infinity", dhan_ticker(1, 2885, -kInf).bytes(), std::nullopt},
      {"quote at the limits of its counts, day prices unusable",
       dhan_quote(1, 2885, 1234.5f, 65535, 0xFFFFFFFFu, kTiny, kNan, -kInf, -1.0f).bytes(),
       Want{1234.5, 1234.5, 1234.5, 1234.5, 1234.5, 65535, 0xFFFFFFFFu, 0}},
      {"quote with zero counts", dhan_quote(1, 2885, 0.25f, 0, 0, 0.25f, 100.75f, 24601.25f, 0.5f).bytes(),
       Want{0.25, 0.25, 100.75, 24601.25, 0.5, 0, 0, 0}},
      {"quote at the largest float", dhan_quote(1, 2885, kMax, 1, 1, kMax, kMax, kMax, kMax).bytes(),
       Want{kMaxPrice, kMaxPrice, kMaxPrice, kMaxPrice, kMaxPrice, 1, 1, 0}},
      {"full at the limits of its counts",
       dhan_full(1, 2885, 24601.25f, 65535, 0xFFFFFFFFu, 0xFFFFFFFFu, 1.5f, 2.5f, 3.5f, 0.75f).bytes(),
       Want{24601.25, 1.5, 2.5, 3.5, 0.75, 65535, 0xFFFFFFFFu, 0xFFFFFFFFu}},
      {"full with zero counts and unusable day prices",
       dhan_full(1, 2885, 8.5f, 0, 0, 0, kNan, kInf, -2.0f, kTiny).bytes(), Want{8.5, 8.5, 8.5, 8.5, 8.5, 0, 0, 0}},
      {"full at minus zero", dhan_full(1, 2885, -0.0f, 1, 1, 1, 1, 1, 1, 1).bytes(), std::nullopt},
  };
  // A case without a wanted tick must decode to monostate, which is neither a tick nor an Error.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const auto result = decode_dhan_packet(c.message, kSymbols, kNow);
    if (!c.want) {
      EXPECT_TRUE(std::holds_alternative<std::monostate>(result));
      continue;
    }
    // The assertion must come before std::get, which throws when the result holds another
    // alternative.
    ASSERT_TRUE(std::holds_alternative<LiveTick>(result));
    const auto& t = std::get<LiveTick>(result);
    EXPECT_EQ(t.broker_key, "NSE_EQ:2885");
    EXPECT_EQ(t.symbol, "RELIANCE");
    // At the largest float this tells shortest decimal form from plain widening: widening gives
    // about 3.40282347e38, too far from 3.4028235e38 for this comparison.
    EXPECT_DOUBLE_EQ(t.last_price, c.want->last);
    EXPECT_DOUBLE_EQ(t.open, c.want->open);
    EXPECT_DOUBLE_EQ(t.close, c.want->close);
    EXPECT_DOUBLE_EQ(t.high, c.want->high);
    EXPECT_DOUBLE_EQ(t.low, c.want->low);
    EXPECT_EQ(t.last_qty, c.want->qty);
    EXPECT_EQ(t.volume, c.want->volume);
    EXPECT_EQ(t.open_interest, c.want->oi);
    EXPECT_EQ(t.time_secs, kNow);
  }
}

TEST(DhanPacketTable, EverySegmentCode) {
  const std::vector<std::string> named = {"IDX_I",  "NSE_EQ",  "NSE_FNO",      "NSE_CURRENCY", "BSE_EQ",
                                          "MCX_COMM", "NSE_EQ", "BSE_CURRENCY", "BSE_FNO"};
  // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would not end.
  for (int code = 0; code < 256; ++code) {
    // Codes 9 to 255 must fall back to NSE_EQ; code 6 lies inside the table and has the same name.
    const std::string segment = code < static_cast<int>(named.size()) ? named[code] : "NSE_EQ";
    // The id is the largest 32-bit value, which a signed read would turn into -1. The symbol map
    // is empty, so an unmapped instrument must still tick.
    const auto result = decode_dhan_packet(dhan_ticker(static_cast<std::uint8_t>(code), 4294967295u, 2.5f).bytes(),
                                           {}, kNow);
    ASSERT_TRUE(std::holds_alternative<LiveTick>(result)) << code;
    EXPECT_EQ(std::get<LiveTick>(result).broker_key, segment + ":4294967295") << code;
  }
}

TEST(DhanPacketTable, MessagesHoldingSeveralPackets) {
  // One packet per message is read, by the first header; what follows it is
  // not, and the length in the header does not change that.
  const auto ticker = dhan_ticker(1, 2885, 10.5f);
  const auto quote = dhan_quote(1, 2885, 20.5f, 5, 6, 20.0f, 19.0f, 21.0f, 18.0f);
  const auto full = dhan_full(1, 2885, 30.5f, 7, 8, 9, 30.0f, 29.0f, 31.0f, 28.0f);
  const auto disconnect = DhanPacket(50, 10, 0, 0).u16(8, 805);
  // Gives -1.0 for both monostate and Error, so it shows only that there was no tick. The packets
  // here have positive prices, so -1.0 cannot be mistaken for one.
  const auto price_of = [](const std::vector<std::uint8_t>& message) {
    const auto result = decode_dhan_packet(message, kSymbols, kNow);
    return std::holds_alternative<LiveTick>(result) ? std::get<LiveTick>(result).last_price : -1.0;
  };
  EXPECT_EQ(price_of(join({ticker, quote, full})), 10.5);
  EXPECT_EQ(price_of(join({quote, ticker})), 20.5);
  EXPECT_EQ(price_of(join({full, full})), 30.5);
  // The error must come from the first packet even though a good ticker follows it.
  EXPECT_TRUE(std::holds_alternative<Error>(decode_dhan_packet(join({disconnect, ticker}), kSymbols, kNow)));
  auto lying = dhan_ticker(1, 2885, 10.5f);
  // Overwrites the length at offset 1, first with more than the message holds and then with less
  // than a ticker needs.
  lying.u16(1, 0xFFFF);
  EXPECT_EQ(price_of(join({lying, quote})), 10.5);
  lying.u16(1, 3);
  EXPECT_EQ(price_of(lying.bytes()), 10.5);

  // Each cut of a quote followed by a ticker: nothing until the quote is whole.
  const auto message = join({quote, ticker});
  // The bound is inclusive, so both the empty message and the whole one are tried. A quote takes
  // 50 bytes: 49 give -1.0, 50 give 20.5, and later cuts inside the ticker still give 20.5.
  for (std::size_t n = 0; n <= message.size(); ++n) {
    const std::vector<std::uint8_t> cut(message.begin(), message.begin() + static_cast<std::ptrdiff_t>(n));
    EXPECT_EQ(price_of(cut), n >= 50 ? 20.5 : -1.0) << n;
  }
}

}  // namespace
}  // namespace tarvine
