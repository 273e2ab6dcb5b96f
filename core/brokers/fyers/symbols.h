#pragma once
// Watchlist rows -> FYERS tickers ("NSE:NIFTY50-INDEX", "NSE:SBIN-EQ", ...).

#include <string>
#include <string_view>

namespace tarvine {

// "NSE:{symbol}-EQ"
std::string fyers_equity_ticker(std::string_view symbol);

// Index names and aliases first, then a token that already is a ticker
// ("NSE:", "BSE:", "MCX:", "CDS:", "BCD:" and a name that is not only
// digits), then the symbol as an NSE equity, else the upper-cased token.
// Never fails; a wrong ticker is left to FYERS' reply.
std::string resolve_fyers_symbol(std::string_view broker_token, std::string_view broker_symbol);

}  // namespace tarvine
