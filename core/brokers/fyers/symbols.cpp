/*
 * Maps the token and symbol of a watchlist row to one FYERS ticker. Both texts are trimmed and
 * upper-cased once, then tested against the index alias table, the ticker form and the equity form
 * in turn, and the first match decides. The only state is the constant alias table.
 */
#include "core/brokers/fyers/symbols.h"

#include <algorithm>
#include <array>
#include <initializer_list>

#include <fmt/format.h>

#include "core/base/text.h"

namespace tarvine {
namespace {

struct IndexAlias {
  std::string_view ticker;
  std::initializer_list<std::string_view> tokens;
  std::initializer_list<std::string_view> symbols;
};

// Tried in this order; the first rule whose token or symbol list matches wins.
const std::array<IndexAlias, 5>& index_aliases() {
  // Static storage matters: an initializer_list does not own its elements, and here their arrays
  // live as long as the table.
  static const std::array<IndexAlias, 5> aliases = {{
      {"NSE:NIFTY50-INDEX",
       {"NIFTY", "NIFTY50", "NIFTY-I", "IDX_I:13", "NIFTY 50", "NSE:NIFTY50-INDEX",
        "NSE_INDEX|NIFTY 50"},
       {"NIFTY 50", "NIFTY-I", "NIFTY50"}},
      {"NSE:NIFTYBANK-INDEX",
       {"IDX_I:25", "BANKNIFTY", "BANK NIFTY", "BANKNIFTY-I", "NSE:NIFTYBANK-INDEX",
        "NSE_INDEX|NIFTY BANK"},
       {"BANKNIFTY", "NIFTY BANK", "BANKNIFTY-I"}},
      {"NSE:FINNIFTY-INDEX",
       {"IDX_I:27", "FINNIFTY", "FIN NIFTY", "FINNIFTY-I", "NSE:FINNIFTY-INDEX",
        "NSE_INDEX|NIFTY FIN SERVICE"},
       {"FINNIFTY", "FINNIFTY-I"}},
      {"NSE:INDIAVIX-INDEX",
       {"IDX_I:21", "INDIAVIX", "INDIA VIX", "NSE:INDIAVIX-INDEX", "NSE_INDEX|INDIA VIX"},
       {}},
      {"BSE:SENSEX-INDEX",
       {"SENSEX", "IDX_I:51", "SENSEX-I", "BSE_INDEX|SENSEX", "BSE:SENSEX-INDEX"},
       {"SENSEX", "SENSEX-I"}},
  }};
  return aliases;
}

// The comparison is exact, so alias entries must be written in upper case to match the upper-cased
// input.
bool holds(std::initializer_list<std::string_view> list, std::string_view text) {
  return std::find(list.begin(), list.end(), text) != list.end();
}

// "NSE:" and the like followed by a name; "NSE:2885" is a numeric id, not a ticker.
bool is_exchange_ticker(std::string_view t) {
  // The length check keeps t[3] in range and guarantees at least one character after the colon.
  if (t.size() < 5 || t[3] != ':') return false;
  const std::string_view exchange = t.substr(0, 3);
  if (!holds({"NSE", "BSE", "MCX", "CDS", "BCD"}, exchange)) return false;
  const std::string_view rest = t.substr(4);
  return std::any_of(rest.begin(), rest.end(), [](char c) { return c < '0' || c > '9'; });
}

}  // namespace

std::string fyers_equity_ticker(std::string_view symbol) { return fmt::format("NSE:{}-EQ", symbol); }

std::string resolve_fyers_symbol(std::string_view broker_token, std::string_view broker_symbol) {
  const std::string t = ascii_upper(trim_view(broker_token));
  const std::string s = ascii_upper(trim_view(broker_symbol));
  for (const auto& alias : index_aliases()) {
    // Table order outranks the token: token "SENSEX" with symbol "NIFTY 50" gives
    // "NSE:NIFTY50-INDEX", because the first entry already matches by symbol.
    if (holds(alias.tokens, t) || holds(alias.symbols, s)) return std::string(alias.ticker);
  }
  if (is_exchange_ticker(t)) return t;
  // Token "2885" with symbol "sbin" gives "NSE:SBIN-EQ". A symbol containing a colon is not
  // wrapped, and the token is returned instead.
  if (!s.empty() && s.find(':') == std::string::npos) return fyers_equity_ticker(s);
  return t;
}

}  // namespace tarvine
