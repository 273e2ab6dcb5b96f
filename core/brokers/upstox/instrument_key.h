#pragma once
// Upstox names instruments by keys such as "NSE_INDEX|Nifty 50" or
// "NSE_EQ|INE002A01018": a segment, a vertical bar and the broker's id.

#include <string>
#include <string_view>

namespace tarvine {

// A watchlist row's token and host ticker -> instrument key. Index names and
// aliases first, then keys already written with "|", then the "NSE_EQ:",
// "NSE_FO:", "BSE_EQ:" forms, then six well-known equities by name, else the
// token with ":" as "|". Empty only when the token is empty and no name matches.
std::string resolve_upstox_instrument_key(std::string_view token, std::string_view symbol);

struct UpstoxCandleInterval {
  std::string_view unit;   // "minutes", "hours" or "days"
  std::string_view count;  // "1", "5", "15", "30"
  bool operator==(const UpstoxCandleInterval&) const = default;
};

// The backfill interval text (trimmed, any case) as Upstox's unit and count;
// anything unknown is one-minute bars.
UpstoxCandleInterval upstox_candle_interval(std::string_view interval);

}  // namespace tarvine
