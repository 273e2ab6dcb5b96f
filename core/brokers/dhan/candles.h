#pragma once
// DhanHQ chart replies (daily and intraday share the column-array shape) -> bars.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include <simdjson.h>

#include "core/market/bar.h"

namespace tarvine {

// Never fails: a reply without the expected arrays gives no bars; candles
// without a usable time are skipped.
std::vector<Bar> parse_dhan_candles(const simdjson::dom::element& reply);

// Seconds from 1970-01-01 to 1980-01-01: small chart times count from 1980.
inline constexpr std::int64_t kDhanEpoch1980 = 315'532'800;

// A chart time (Unix seconds, Unix milliseconds or seconds since 1980) as Unix
// seconds; nothing when it is not above zero or cannot be placed on the calendar.
std::optional<std::int64_t> dhan_candle_time(std::int64_t raw);

}  // namespace tarvine
