#pragma once
// Watchlist row -> the (exchange code, token) pair that mStock's quote
// request names.

#include <string>
#include <string_view>

namespace tarvine {

struct MstockInstrument {
  std::string exchange;  // "NSE", "NFO", "BSE", "MCX", or the row's own code upper-cased
  std::string token;
  bool operator==(const MstockInstrument&) const = default;
};

// Never fails: the NIFTY and BANKNIFTY forms give their NSE index tokens,
// "EXCH:token" gives the aliased exchange and the token, anything else is an
// NSE token as written (trimmed).
MstockInstrument resolve_mstock_instrument(std::string_view broker_token,
                                           std::string_view host_ticker);

// The exchange code of an exchange prefix (already upper-cased).
std::string mstock_exchange_code(std::string_view exchange);

// Upper-casing of UTF-8 text for the alias tables, independent of locale:
// a-z, and the letters whose Unicode upper case is ASCII (dotless i, long s,
// sharp s, the Latin ligatures); every other character and every byte that is
// not UTF-8 is kept.
std::string unicode_upper(std::string_view text);

}  // namespace tarvine
