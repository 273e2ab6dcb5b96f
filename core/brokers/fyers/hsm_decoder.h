#pragma once
// The items of an HSM data frame, the latest values of each topic and the
// ticks built from them.

#include <array>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/market/live_tick.h"

namespace tarvine {

// Field names of "sf|" topics, by position in a snapshot or update.
inline constexpr std::array<std::string_view, 21> kHsmDataFields = {
    "ltp",          "vol_traded_today", "last_traded_time", "exch_feed_time",   "bid_size",
    "ask_size",     "bid_price",        "ask_price",        "last_traded_qty",  "tot_buy_qty",
    "tot_sell_qty", "avg_trade_price",  "OI",               "low_price",        "high_price",
    "Yhigh",        "Ylow",             "lower_ckt",        "upper_ckt",        "open_price",
    "prev_close_price"};

// Field names of "if|" topics, by position.
inline constexpr std::array<std::string_view, 6> kHsmIndexFields = {
    "ltp", "prev_close_price", "exch_feed_time", "high_price", "low_price", "open_price"};

// Where each index position lands among the data fields: both tables name
// the same quantities, so one array of values serves every topic.
inline constexpr std::array<std::size_t, 6> kHsmIndexFieldSlots = {0, 20, 3, 14, 13, 19};

// The no-value marker of the feed.
inline constexpr std::int32_t kHsmNoValue = std::numeric_limits<std::int32_t>::min();

// The latest raw value of each field received, slots named by kHsmDataFields.
struct HsmValues {
  std::array<std::optional<std::int32_t>, kHsmDataFields.size()> slots{};

  std::optional<std::int32_t> get(std::string_view name) const;
  bool empty() const;
  bool operator==(const HsmValues&) const = default;
};

struct HsmTopicState {
  std::string topic;        // as received in the snapshot
  std::string ticker;       // FYERS ticker of the topic, else the topic itself
  std::string host_symbol;  // host ticker of the ticker, else the ticker
  HsmValues values;
  double multiplier = 0;
  std::uint32_t precision = 0;
  bool is_index = false;    // topic begins with "if"
};

using HsmTopicStates = std::unordered_map<std::uint16_t, HsmTopicState>;  // by topic id
using TopicTickers = std::map<std::string, std::string, std::less<>>;     // topic -> ticker
using TickerHosts = std::map<std::string, std::string, std::less<>>;      // ticker -> host ticker

inline constexpr std::string_view kFyersTickSource = "fyers_hsm_v3";

// Prices keep at most this many decimals from here on.
inline constexpr std::uint32_t kFyersMaxPriceDecimals = 4;

// raw / divisor shown with `decimals` places the way the broker's client
// shows it: the quotient's exact binary value rounded, halves away from zero.
double fyers_scaled_price(std::int32_t raw, double divisor, std::uint32_t decimals);

// A tick when the state holds an "ltp" that scales above zero; prices to the
// snapshot's precision, at most kFyersMaxPriceDecimals places. `now_unix` is
// the receipt time.
std::optional<LiveTick> fyers_topic_tick(const HsmTopicState& state, std::int64_t now_unix);

// Applies the items of one data frame (the whole message; items from
// `items_at`, as its header gives) to `states` and returns the ticks they
// make, in item order. A malformed or truncated item ends the frame; no read
// leaves it.
std::vector<LiveTick> decode_hsm_data_items(std::span<const std::uint8_t> frame,
                                            std::size_t items_at, std::uint16_t item_count,
                                            HsmTopicStates& states,
                                            const TopicTickers& topic_tickers,
                                            const TickerHosts& ticker_hosts,
                                            std::int64_t now_unix);

}  // namespace tarvine
