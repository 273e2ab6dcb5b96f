#include "core/brokers/fyers/hsm_decoder.h"

#include <algorithm>
#include <cmath>
#include <variant>

#include <gtest/gtest.h>

#include "core/brokers/fyers/hsm_messages.h"

#include "tests/brokers_fyers/hsm_frames.h"

namespace tarvine {
namespace {

using test::kNoValue;

constexpr std::int64_t kNow = 1734496200;  // 2024-12-18 10:00:00 India time

struct Decoder {
  HsmTopicStates states;
  TopicTickers topics{{"sf|nse_cm|3045", "NSE:SBIN-EQ"}, {"if|nse_cm|Nifty 50", "NSE:NIFTY50-INDEX"}};
  TickerHosts hosts{{"NSE:SBIN-EQ", "SBIN"}, {"NSE:NIFTY50-INDEX", "NIFTY-I"}};

  std::uint32_t ack_interval = 1;  // frames carry a message number

  std::vector<LiveTick> feed(const std::string& frame) {
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(frame.data()),
                                              frame.size());
    const HsmFrame parsed = parse_hsm_frame(bytes, ack_interval);
    const auto* header = std::get_if<HsmDataFrame>(&parsed);
    if (!header) return {};
    return decode_hsm_data_items(bytes, header->items_at, header->item_count, states, topics, hosts,
                                 kNow);
  }
};

// Every "sf|" field set, by position.
std::vector<std::int32_t> full_values() {
  std::vector<std::int32_t> v(21);
  for (int i = 0; i < 21; ++i) v[i] = 1000 + i;
  v[0] = 250050;       // ltp
  v[1] = 123456789;    // vol_traded_today
  v[6] = 250000;       // bid_price
  v[7] = 250100;       // ask_price
  v[8] = 15;           // last_traded_qty
  v[12] = -4;          // OI: negative counts as 0
  v[13] = 249000;      // low_price
  v[14] = 251000;      // high_price
  v[19] = 249500;      // open_price
  v[20] = 248000;      // prev_close_price
  return v;
}

TEST(FyersHsmDecoder, SnapshotMakesAFullTick) {
  Decoder d;
  const auto ticks = d.feed(test::data_frame(1, 1, {test::snapshot(7, "sf|nse_cm|3045", full_values(), 1, 2)}));
  ASSERT_EQ(ticks.size(), 1u);
  const LiveTick& t = ticks[0];
  EXPECT_EQ(t.broker_key, "NSE:SBIN-EQ");
  EXPECT_EQ(t.symbol, "SBIN");
  EXPECT_EQ(t.source, "fyers_hsm_v3");
  EXPECT_EQ(t.time, "10:00:00");
  EXPECT_EQ(t.date, "2024-12-18");
  EXPECT_EQ(t.time_secs, kNow);
  EXPECT_DOUBLE_EQ(t.last_price, 2500.50);
  EXPECT_DOUBLE_EQ(t.open, 2495.00);
  EXPECT_DOUBLE_EQ(t.high, 2510.00);
  EXPECT_DOUBLE_EQ(t.low, 2490.00);
  EXPECT_DOUBLE_EQ(t.close, 2480.00);
  EXPECT_DOUBLE_EQ(t.bid, 2500.00);
  EXPECT_DOUBLE_EQ(t.ask, 2501.00);
  EXPECT_EQ(t.volume, 123456789u);
  EXPECT_EQ(t.last_qty, 15u);
  EXPECT_EQ(t.open_interest, 0u);
  ASSERT_EQ(d.states.count(7), 1u);
  EXPECT_EQ(d.states[7].topic, "sf|nse_cm|3045");
  EXPECT_FALSE(d.states[7].is_index);
}

TEST(FyersHsmDecoder, ScalingAndMissingFields) {
  struct Case {
    std::uint16_t multiplier;
    std::uint8_t precision;
    std::int32_t ltp;
    double expected;
  };
  const Case cases[] = {
      // Precision 0 shows whole numbers, whatever the multiplier.
      {0, 2, 123456, 1234.56}, {100, 0, 123456, 1235.0}, {1, 0, 7, 7.0},
      {1, 1, 12345, 1234.5},   {1, 3, 12346, 12.346},      {1, 4, 831275, 83.1275},
      {1, 255, 5, 0.0 /* no tick */},
  };
  for (const auto& c : cases) {
    Decoder d;
    auto values = test::values_with_ltp(c.ltp);  // position 19 (open) is the no-value marker
    const auto ticks = d.feed(test::data_frame(1, 1, {test::snapshot(1, "sf|nse_cm|3045", values, c.multiplier, c.precision)}));
    if (c.expected == 0.0) {
      EXPECT_TRUE(ticks.empty());
      continue;
    }
    ASSERT_EQ(ticks.size(), 1u) << c.multiplier << "/" << int(c.precision);
    EXPECT_DOUBLE_EQ(ticks[0].last_price, c.expected);
    EXPECT_DOUBLE_EQ(ticks[0].open, c.expected);  // absent: the last price
    EXPECT_DOUBLE_EQ(ticks[0].close, c.expected);
    EXPECT_DOUBLE_EQ(ticks[0].bid, 0.0);
    EXPECT_EQ(ticks[0].volume, 0u);
  }
}

TEST(FyersHsmDecoder, PricesRoundAsTheBrokersClientShowsThem) {
  // The quotient's exact binary value decides: 0.015 is stored just below
  // the half, 0.025 just above, 2.5 exactly on it (away from zero). Beyond
  // four decimals a price keeps four.
  struct Case {
    std::int32_t raw;
    std::uint16_t multiplier;
    std::uint8_t precision;
    double expected;
  };
  const Case cases[] = {
      {3, 2, 2, 0.01},          {5, 2, 2, 0.03},           {7, 2, 2, 0.04},
      {20, 8, 0, 3},            {12, 8, 0, 2},             {-20, 8, 0, -3},
      {1000005, 2, 4, 50.0003}, {1234565, 1, 4, 123.4565}, {99999, 3, 1, 3333.3},
      {2147483647, 1, 4, 214748.3647}, {-2147483647 - 1, 1, 2, -21474836.48},
      {2147483647, 65535, 4, 3.2768},  {123456789, 1, 6, 123.4568},
      {1, 8, 2, 0},             {0, 1, 2, 0},
  };
  for (const auto& c : cases) {
    const double divisor = std::max<double>(c.multiplier, 1) * std::pow(10.0, c.precision);
    EXPECT_EQ(fyers_scaled_price(c.raw, divisor, c.precision), c.expected)
        << c.raw << "/" << c.multiplier << "/" << int(c.precision);
  }
  // Every field of a tick goes the same way.
  Decoder d;
  std::vector<std::int32_t> v(21, kNoValue);
  v[0] = 831275;
  v[6] = 831250;
  v[20] = 830000;
  const auto ticks = d.feed(test::data_frame(1, 1, {test::snapshot(1, "sf|nse_cm|3045", v, 1, 4)}));
  ASSERT_EQ(ticks.size(), 1u);
  EXPECT_EQ(ticks[0].last_price, 83.1275);
  EXPECT_EQ(ticks[0].bid, 83.125);
  EXPECT_EQ(ticks[0].close, 83.0);
}

TEST(FyersHsmDecoder, FramesWithoutMessageNumbers) {
  // With acknowledgements off the item count follows the type byte.
  Decoder d;
  d.ack_interval = 0;
  const auto ticks = d.feed(test::unnumbered_data_frame(
      2, {test::snapshot(7, "sf|nse_cm|3045", test::values_with_ltp(250050), 1, 2),
          test::last_price(7, 250100)}));
  ASSERT_EQ(ticks.size(), 2u);
  EXPECT_EQ(ticks[0].last_price, 2500.50);
  EXPECT_EQ(ticks[1].last_price, 2501.00);
  // Every cut stays inside the frame and never makes more ticks.
  const std::string whole = test::unnumbered_data_frame(
      3, {test::snapshot(8, "if|nse_cm|Nifty 50", {2400050, 1, 2, 3, 4, 5}, 1, 2),
          test::update(8, {2400100}), test::last_price(8, 2400200)});
  for (std::size_t n = 0; n <= whole.size(); ++n) {
    Decoder cut;
    cut.ack_interval = 0;
    EXPECT_LE(cut.feed(whole.substr(0, n)).size(), n == whole.size() ? 3u : 2u) << n;
  }
}

TEST(FyersHsmDecoder, IndexSnapshotNamesItsSixFields) {
  Decoder d;
  // ltp, prev_close, exch_feed_time, high, low, open, then a seventh that is ignored.
  const std::vector<std::int32_t> v = {2400050, 2390000, 1734496199, 2410000, 2380000, 2395000, 99};
  const auto ticks = d.feed(test::data_frame(1, 1, {test::snapshot(3, "if|nse_cm|Nifty 50", v, 1, 2)}));
  ASSERT_EQ(ticks.size(), 1u);
  EXPECT_EQ(ticks[0].broker_key, "NSE:NIFTY50-INDEX");
  EXPECT_EQ(ticks[0].symbol, "NIFTY-I");
  EXPECT_DOUBLE_EQ(ticks[0].last_price, 24000.50);
  EXPECT_DOUBLE_EQ(ticks[0].close, 23900.00);
  EXPECT_DOUBLE_EQ(ticks[0].high, 24100.00);
  EXPECT_DOUBLE_EQ(ticks[0].low, 23800.00);
  EXPECT_DOUBLE_EQ(ticks[0].open, 23950.00);
  EXPECT_TRUE(d.states[3].is_index);
  EXPECT_EQ(d.states[3].values.get("exch_feed_time"), 1734496199);
}

TEST(FyersHsmDecoder, UnknownTopicsAndOtherNames) {
  Decoder d;
  // A topic missing from the maps is its own ticker and host; a name that is
  // neither "sf" nor "if" stores no values and so makes no tick.
  auto ticks = d.feed(test::data_frame(1, 2, {test::snapshot(1, "sf|nse_fo|999", test::values_with_ltp(500), 1, 0),
                                              test::snapshot(2, "xx|nse_cm|1", test::values_with_ltp(500), 1, 0)}));
  ASSERT_EQ(ticks.size(), 1u);
  EXPECT_EQ(ticks[0].broker_key, "sf|nse_fo|999");
  EXPECT_EQ(ticks[0].symbol, "sf|nse_fo|999");
  EXPECT_TRUE(d.states[2].values.empty());
  // Invalid UTF-8 in a name is replaced, not kept raw.
  d.feed(test::data_frame(1, 1, {test::snapshot(4, "sf|\xff|1", test::values_with_ltp(1), 1, 0)}));
  EXPECT_EQ(d.states[4].topic, "sf|\xEF\xBF\xBD|1");
}

TEST(FyersHsmDecoder, UpdatesAndLastPrices) {
  Decoder d;
  // Before any snapshot: nothing, and the items after them still count.
  auto ticks = d.feed(test::data_frame(1, 3, {test::update(7, {100, 200}), test::last_price(7, 300),
                                              test::snapshot(7, "sf|nse_cm|3045", test::values_with_ltp(0), 1, 2)}));
  EXPECT_TRUE(ticks.empty());  // the snapshot's ltp scales to 0: no tick, state kept
  ASSERT_EQ(d.states.count(7), 1u);

  ticks = d.feed(test::data_frame(2, 1, {test::update(7, {250050, 10, kNoValue, kNoValue, 1, 1, 250000})}));
  ASSERT_EQ(ticks.size(), 1u);
  EXPECT_DOUBLE_EQ(ticks[0].last_price, 2500.50);
  EXPECT_DOUBLE_EQ(ticks[0].bid, 2500.00);
  EXPECT_EQ(ticks[0].volume, 10u);

  // The no-value marker leaves the stored ltp; a last-price item with it sends nothing.
  ticks = d.feed(test::data_frame(3, 2, {test::update(7, {kNoValue}), test::last_price(7, kNoValue)}));
  ASSERT_EQ(ticks.size(), 1u);
  EXPECT_DOUBLE_EQ(ticks[0].last_price, 2500.50);

  ticks = d.feed(test::data_frame(4, 1, {test::last_price(7, 251000)}));
  ASSERT_EQ(ticks.size(), 1u);
  EXPECT_DOUBLE_EQ(ticks[0].last_price, 2510.00);
  EXPECT_DOUBLE_EQ(ticks[0].bid, 2500.00);

  // A new snapshot replaces the state: the bid of the update is gone.
  ticks = d.feed(test::data_frame(5, 1, {test::snapshot(7, "sf|nse_cm|3045", test::values_with_ltp(100), 1, 0)}));
  ASSERT_EQ(ticks.size(), 1u);
  EXPECT_DOUBLE_EQ(ticks[0].bid, 0.0);
  EXPECT_DOUBLE_EQ(ticks[0].last_price, 100.0);
}

TEST(FyersHsmDecoder, ItemCountAndUnknownKindsEndTheFrame) {
  Decoder d;
  d.feed(test::data_frame(1, 1, {test::snapshot(7, "sf|nse_cm|3045", test::values_with_ltp(100), 1, 0)}));
  // Only the first of two items is counted.
  EXPECT_EQ(d.feed(test::data_frame(2, 1, {test::last_price(7, 200), test::last_price(7, 300)})).size(), 1u);
  // An unknown kind stops the frame before the last-price item behind it.
  EXPECT_TRUE(d.feed(test::data_frame(3, 2, {std::string("Z"), test::last_price(7, 300)})).empty());
  // A frame of only the header.
  EXPECT_TRUE(d.feed(test::data_frame(4, 5, {})).empty());
}

TEST(FyersHsmDecoder, EveryTruncationStaysInsideTheFrame) {
  // Snapshot, update, last price; each cut of the frame is decoded on its
  // own copy (so a read past the end shows under the sanitizers) and never
  // makes more ticks than the whole frame.
  const std::string whole = test::data_frame(
      9, 4,
      {test::snapshot(7, "sf|nse_cm|3045", full_values(), 1, 2), test::update(7, full_values()),
       test::last_price(7, 260000), test::snapshot(8, "if|nse_cm|Nifty 50", {2400050, 1, 2, 3, 4, 5}, 1, 2)});
  Decoder reference;
  const auto all = reference.feed(whole);
  ASSERT_EQ(all.size(), 4u);
  for (std::size_t n = 0; n < whole.size(); ++n) {
    Decoder d;
    const std::string cut = whole.substr(0, n);
    const auto ticks = d.feed(cut);
    EXPECT_LE(ticks.size(), all.size()) << n;
  }
  // A snapshot cut inside its trailer is dropped without a tick.
  Decoder d;
  const std::string snap = test::snapshot(7, "sf|nse_cm|3045", full_values(), 1, 2, {});
  EXPECT_TRUE(d.feed(test::data_frame(1, 1, {snap.substr(0, snap.size() - 1)})).empty());
  EXPECT_TRUE(d.states.empty());
  // A snapshot whose name length runs past the frame.
  EXPECT_TRUE(d.feed(test::Bytes().u16(0).u8(6).u32(1).u16(1).u8('S').u16(1).u8(200).raw("sf|")).empty());
}

TEST(FyersHsmDecoder, TruncatedUpdateStillTicksWithWhatItRead) {
  Decoder d;
  d.feed(test::data_frame(1, 1, {test::snapshot(7, "sf|nse_cm|3045", test::values_with_ltp(100), 1, 0)}));
  std::string upd = test::update(7, {200, 50});
  upd.resize(upd.size() - 2);  // the second value is cut
  const auto ticks = d.feed(test::data_frame(2, 1, {upd}));
  ASSERT_EQ(ticks.size(), 1u);
  EXPECT_DOUBLE_EQ(ticks[0].last_price, 200.0);
  EXPECT_EQ(ticks[0].volume, 0u);
}

}  // namespace
}  // namespace tarvine
