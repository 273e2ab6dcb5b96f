// A currency price in 0.0025 ticks (83.1275) from a decoded frame of every
// broker whose wire carries that precision, through the bar store, to the
// plugin's reply line, the plugin's parsed row and both import CSVs.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/bridge/bar_store.h"
#include "core/bridge/csv_rows.h"
#include "core/bridge/plugin_protocol.h"
#include "core/brokers/aliceblue/noren_decoder.h"
#include "core/brokers/dhan/packet_decoder.h"
#include "core/brokers/kotak/sfeed_decoder.h"
#include "core/brokers/kotak/sfeed_messages.h"
#include "core/brokers/mstock/quote_requests.h"
#include "core/brokers/zerodha/kite_ticks.h"
#include "plugin/bar_rows.h"
#include "tests/brokers_dhan/dhan_packets.h"

namespace tarvine {
namespace {

constexpr std::int64_t kAt = 1'734'500'000;  // 2024-12-18 11:03:20 India time
constexpr const char* kHost = "USDINR";

std::span<const std::uint8_t> bytes_of(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

template <class T>
void put_le(std::string& out, T value) {
  for (std::size_t i = 0; i < sizeof(T); ++i) {
    out += static_cast<char>(static_cast<std::uint64_t>(value) >> (8 * i));
  }
}
void put_be32(std::string& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>(value >> shift);
}

// DhanHQ: a ticker packet of the currency segment, the price a 32-bit float.
std::optional<LiveTick> dhan() {
  const auto packet = test::DhanPacket(2, 16, 3, 10093).f32(8, 83.1275f);
  auto result = decode_dhan_packet(packet.bytes(), DhanSymbolMap{{"NSE_CURRENCY:10093", kHost}}, kAt);
  if (auto* tick = std::get_if<LiveTick>(&result)) return *tick;
  return std::nullopt;
}

// AliceBlue: JSON, the price a decimal text.
std::optional<LiveTick> aliceblue() {
  NorenLastTicks last;
  return decode_noren_tick(nlohmann::json::parse(R"({"t":"tk","e":"CDS","tk":"1234","lp":"83.1275"})"),
                           NorenTokenMap{{"CDS:1234", kHost}}, last, kAt);
}

// Kotak Neo: a quote record of cde_fo, the price an integer over 10^7.
std::optional<LiveTick> kotak() {
  std::string payload;
  put_le<std::uint32_t>(payload, 1234);
  put_le<std::int64_t>(payload, 831'275'000);  // last price
  put_le<std::uint32_t>(payload, 0);           // last quantity
  put_le<std::int64_t>(payload, kAt);          // exchange time
  put_le<std::uint32_t>(payload, 0);           // volume
  for (int i = 0; i < 3; ++i) put_le<std::int32_t>(payload, 831'275'000);  // open, high, low
  payload += '\0';
  put_le<std::uint32_t>(payload, 0);  // close
  std::string record;
  put_le<std::uint16_t>(record, static_cast<std::uint16_t>(9 + payload.size()));
  put_le<std::uint16_t>(record, 7208);
  record += '\x03';  // cde_fo
  record += '\x01';  // quote
  record += std::string(2, '\0');
  record += '\0';  // no token name
  record += payload;
  const auto quotes = decode_sfeed_frame(record, SFeedDividerMap{});
  if (quotes.size() != 1) return std::nullopt;
  WatchlistSymbol row;
  row.broker_token = "cde_fo:1234";
  row.amibroker_symbol = kHost;
  return kotak_tick(quotes[0], row, kAt);
}

// mStock: JSON, the price a number.
std::optional<LiveTick> mstock() {
  const auto quotes = parse_mstock_quote_reply(R"({"data":{"fetched":[{"symbolToken":"1234","ltp":83.1275}]}})");
  if (!quotes) return std::nullopt;
  const auto ticks = mstock_quote_ticks(*quotes, {{"1234", kHost}}, kAt);
  if (ticks.size() != 1) return std::nullopt;
  return ticks[0];
}

// Zerodha Kite: a last-price packet of the currency segment (token low byte
// 3), the price an integer over 10^7.
std::optional<LiveTick> kite() {
  const std::uint32_t token = (1234u << 8) | 3u;
  std::string frame;
  frame += std::string("\x00\x01\x00\x08", 4);  // one packet of 8 bytes
  put_be32(frame, token);
  put_be32(frame, 831'275'000);
  const auto ticks = decode_kite_ticks(bytes_of(frame), KiteTokenMap{{token, {"CDS:1234", kHost}}}, kAt);
  if (ticks.size() != 1) return std::nullopt;
  return ticks[0];
}

TEST(PriceDecimals, FourDecimalsSurviveFromEachWireToTheHostAndTheCsvs) {
  const struct {
    const char* broker;
    std::function<std::optional<LiveTick>()> decode;
  } cases[] = {{"DhanHQ", dhan}, {"AliceBlue", aliceblue}, {"Kotak Neo", kotak}, {"mStock", mstock},
               {"Zerodha", kite}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.broker);
    const auto tick = c.decode();
    ASSERT_TRUE(tick.has_value());
    EXPECT_EQ(tick->symbol, kHost);
    EXPECT_EQ(tick->last_price, 83.1275);

    BarStore store(4);
    store.apply_tick(*tick);
    const auto bars = store.get_bars(kHost, 0);
    ASSERT_EQ(bars.size(), 1u);
    EXPECT_EQ(bars[0].close, 83.1275);

    const std::string row_line = "20241218,110300,83.1275,83.1275,83.1275,83.1275,0,0";
    EXPECT_EQ(format_bar_reply(bars), "BARS 1\n" + row_line + "\nEND\n");
    const auto row = plugin::parse_bar_row(row_line);
    ASSERT_TRUE(row.has_value());
    EXPECT_EQ(row->close, 83.1275f);
    EXPECT_EQ(row->low, 83.1275f);

    EXPECT_EQ(backfill_csv(kHost, bars), "USDINR,2024-12-18,11:03:00,83.1275,83.1275,83.1275,83.1275,0,0\n");
    EXPECT_EQ(rt_batch_csv(store.snapshot_pending()),
              "USDINR,2024-12-18,11:03:20,83.1275,83.1275,83.1275,83.1275,0,0\n");
  }
}

}  // namespace
}  // namespace tarvine
