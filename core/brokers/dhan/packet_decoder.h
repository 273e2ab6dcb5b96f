#pragma once
// DhanHQ live-feed (version 2) binary packets -> LiveTick. Pure: the receipt
// time is passed in, so one message decodes the same way every time.

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>

#include "core/base/ist.h"
#include "core/base/result.h"
#include "core/market/live_tick.h"

namespace tarvine {

struct DhanTransparentHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const noexcept {
    return std::hash<std::string_view>{}(s);
  }
};

// "{segment}:{id}" and the bare id -> host ticker; looked up without building a string.
using DhanSymbolMap =
    std::unordered_map<std::string, std::string, DhanTransparentHash, std::equal_to<>>;

// Nothing (no quote in the packet), a tick, or the server's disconnect reason.
using DhanPacketResult = std::variant<std::monostate, LiveTick, Error>;

inline constexpr std::string_view kDhanSource = "dhan_ws_v2";

std::string dhan_disconnect_error(std::uint16_t reason_code);

DhanPacketResult decode_dhan_packet(std::span<const std::uint8_t> message,
                                    const DhanSymbolMap& symbols, const ist::TimeTexts& received);
DhanPacketResult decode_dhan_packet(std::span<const std::uint8_t> message,
                                    const DhanSymbolMap& symbols, std::int64_t now_secs);

// Prices travel as 32-bit floats. A tick carries the float's shortest
// decimal form rounded to 4 decimals (halves away from zero): currency
// contracts tick in 0.0025, so 2 decimals would corrupt them.
double dhan_price(float value);

}  // namespace tarvine
