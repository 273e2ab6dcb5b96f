#pragma once
// How the host program's tickers are spelled: futures, options and continuous
// front-month symbols, and the cleaning of tickers the user types.

#include <optional>
#include <string>
#include <string_view>

#include "core/base/ist.h"
#include "core/config/records.h"
#include "core/symbols/instrument_record.h"

namespace tarvine {

// base YY MON "FUT", e.g. 'NIFTY24JANFUT'.
std::string monthly_future_symbol(std::string_view base, const ist::CivilDate& expiry);
// base DD MON YY "FUT", e.g. 'NIFTY25JAN24FUT'.
std::string dated_future_symbol(std::string_view base, const ist::CivilDate& expiry);
// base DD MON YY strike side, e.g. 'NIFTY25JAN2424500CE'; side is "PE" only for 'pe' in any case.
std::string option_symbol(std::string_view base, const ist::CivilDate& expiry, double strike,
                          std::string_view side);
// base "-I", e.g. 'NIFTY-I'.
std::string continuous_symbol(std::string_view base);

// The upper-case base name inside the record's broker symbol (or its name).
std::string underlying_symbol(const InstrumentRecord& record);
// "CE" or "PE" read from the broker symbol, then from the name.
std::optional<std::string_view> option_side(const InstrumentRecord& record);

// The canonical form of a typed ticker; empty when the input is blank.
std::string normalize_amibroker_symbol(std::string_view symbol);
// Rewrites the row's `amibroker_symbol` and `instrument_type` in place.
void normalize_watchlist_symbol(WatchlistSymbol& row);

}  // namespace tarvine
