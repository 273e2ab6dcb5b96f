#pragma once
// Text normalisers that make instrument rows of different brokers comparable
// with each other and with the tickers the user types. All pure; none fails.

#include <optional>
#include <string>
#include <string_view>

#include "core/base/ist.h"
#include "core/symbols/instrument_record.h"

namespace tarvine {

// One of "INDEX", "OPT", "FUT", "EQ".
std::string_view normalize_instrument_type(std::string_view kind);
// One exchange code per market; `kind` is compared with "INDEX" byte for byte.
std::string normalize_exchange(std::string_view exchange, std::string_view kind);
// Upper case, without exchange prefixes such as "NSE:" and series suffixes such as "-EQ".
std::string strip_exchange_prefix(std::string_view symbol);
// The canonical index name ("NIFTY", "BANKNIFTY", ...) or none.
std::optional<std::string_view> canonical_index_alias(std::string_view symbol);
// The bare upper-case base name, with one name per index.
std::string canonical_base_symbol(std::string_view symbol);
// "JAN".."DEC" (any case, trimmed) -> 1..12.
std::optional<unsigned> parse_month_abbrev(std::string_view text);
// Reads the expiry forms the brokers use, and Unix seconds or milliseconds
// (India date of that instant).
std::optional<ist::CivilDate> parse_expiry_date(std::string_view text);
// '24500', '24550.5', '123.46'.
std::string format_strike(double strike);
// Normalises kind, exchange and expiry and sets the host ticker, in place.
void normalize_instrument_record(InstrumentRecord& record);

}  // namespace tarvine
