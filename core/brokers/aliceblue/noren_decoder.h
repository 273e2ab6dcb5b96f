#pragma once
// NorenWS tick messages ("tk", "tf", "dk", "df") as LiveTicks. Messages often
// carry only what changed; the rest comes from the instrument's last tick.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include <nlohmann/json_fwd.hpp>

#include "core/market/live_tick.h"

namespace tarvine {

inline constexpr std::string_view kNorenSource = "aliceblue_norenws";

// "NSE:2885" and "NSE|2885" -> host ticker (built once per stream).
using NorenTokenMap = std::unordered_map<std::string, std::string>;
// "NSE:2885" -> last tick produced (emptied on every reconnect).
using NorenLastTicks = std::unordered_map<std::string, LiveTick>;

// One parsed message received at `received_secs` (Unix seconds) -> a tick,
// also stored in `last_ticks`; nothing for other messages or a tick without
// any last price.
std::optional<LiveTick> decode_noren_tick(const nlohmann::json& message,
                                          const NorenTokenMap& token_map,
                                          NorenLastTicks& last_ticks, std::int64_t received_secs);

}  // namespace tarvine
