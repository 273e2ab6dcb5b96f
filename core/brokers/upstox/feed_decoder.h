#pragma once
// Upstox V3 market-data frames -> ticks. Binary frames are FeedResponse
// messages read by the broker's published schema: the frame's field 2
// entries pair an instrument key (1) with its Feed (2), whose kind says where
// the price record, the day's volume, open interest and OHLC sit. Text frames
// are JSON with a "feeds" object. Pure: the receipt time comes in; nothing
// here keeps connection state.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/brokers/upstox/feed_schema.h"
#include "core/brokers/upstox/protobuf_wire.h"
#include "core/base/ist.h"
#include "core/market/live_tick.h"

namespace tarvine {

inline constexpr std::string_view kUpstoxSource = "upstox_ws_v3";

struct UpstoxKeyHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const noexcept {
    return std::hash<std::string_view>{}(s);
  }
};

// Instrument key (as subscribed, and with ":" for "|") -> host ticker; looked
// up with the key's bytes in place.
using UpstoxKeyHosts = std::unordered_map<std::string, std::string, UpstoxKeyHash, std::equal_to<>>;

namespace upstox {

// The first positive "ltp" of a text feed object: its own, else the first
// found in its member objects by ascending name, "ohlc" and "depth" left out;
// objects nested more than kMaxJsonTreeDepth levels deep are not searched.
std::optional<double> find_json_ltp(const nlohmann::json& value);

// UTF-8 with every ill-formed sequence replaced by U+FFFD.
std::string utf8_lossy(Bytes bytes);

}  // namespace upstox

// One binary frame; ticks in frame order, one per entry with a usable last
// price. Last price, quantity and close come from the price record (no close:
// the last price), the day's open, high and low from the "1d" OHLC (missing:
// the last price), day volume and open interest where the feed kind carries
// them. Prices keep four decimals (currency derivatives tick in 0.0025) and
// must round above 0 and stay below 10,000,000; negative counts are 0; open
// interest, a double on the wire, becomes its nearest whole count. A
// malformed entry gives no tick and the walk goes on after it; a fault in the
// frame's own fields ends the walk, keeping the ticks before it.
std::vector<LiveTick> decode_upstox_feed(upstox::Bytes frame, const UpstoxKeyHosts& hosts,
                                         const ist::TimeTexts& received);

// One text frame; ticks by ascending key. Not JSON or no "feeds" object: none.
std::vector<LiveTick> decode_upstox_text_frame(std::string_view text, const UpstoxKeyHosts& hosts,
                                               const ist::TimeTexts& received);

}  // namespace tarvine
