#pragma once
// Kite instrument tokens: the index names Kite knows by number, and the
// "exchange:token" / bare-digit forms of the watchlist rows.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/config/records.h"

namespace tarvine {

// The row's token and symbol (or, failing those, an empty token with its
// host ticker) as a Kite instrument token; nothing when no rule fits.
std::optional<std::uint32_t> kite_instrument_token(std::string_view token_text,
                                                   std::string_view symbol_text);

// Unsigned 32-bit decimal: an optional leading '+', digits only, no overflow.
std::optional<std::uint32_t> parse_kite_u32(std::string_view text);

struct KiteTokenEntry {
  std::string broker_key;   // the ticks' broker_key
  std::string host_symbol;  // the ticks' symbol
  bool operator==(const KiteTokenEntry&) const = default;
};

using KiteTokenMap = std::unordered_map<std::uint32_t, KiteTokenEntry>;

// The token a Zerodha request uses for a row: its zerodha binding, else its
// own token and symbol, else its host ticker alone.
std::optional<std::uint32_t> kite_row_token(const WatchlistSymbol& row);

struct KiteStreamTargets {
  std::vector<std::uint32_t> tokens;  // distinct, in watchlist order
  KiteTokenMap entries;
};

// The enabled rows' tokens (first row of a token wins); NIFTY 50 when none resolves.
KiteStreamTargets kite_stream_targets(const std::vector<WatchlistSymbol>& watchlist);

}  // namespace tarvine
