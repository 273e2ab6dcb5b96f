#pragma once
// Fills each watchlist row's broker token and symbol from one broker's master.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/ist.h"
#include "core/config/records.h"
#include "core/symbols/instrument_record.h"

namespace tarvine {

struct SymbolMapReport {
  std::size_t resolved = 0;
  // Host tickers of the rows left without a token, in watchlist order.
  std::vector<std::string> unresolved;
  bool operator==(const SymbolMapReport&) const = default;
};

// 0 for the NSE family, 1 for "MCX", 2 for everything else.
std::uint8_t exchange_priority(std::string_view exchange);

// Maps every row (enabled or not) against `master` (already normalised) and
// rewrites the rows in place. `today` is today's India date: continuous
// ('NIFTY-I') rows take the nearest future that has not expired by then.
SymbolMapReport resolve_watchlist_symbols(std::vector<WatchlistSymbol>& rows, BrokerType broker,
                                          const std::vector<InstrumentRecord>& master,
                                          const ist::CivilDate& today);

}  // namespace tarvine
