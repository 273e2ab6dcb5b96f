/*
 * Turns a watchlist row's token and host ticker into one Upstox key by trying tables and text
 * forms in a fixed order, the first match winning, and maps interval text to a unit and a count.
 * Table lookups use upper-cased copies, while a key built from the token keeps the token's own
 * letter case. Text that matches nothing is not reported as an error: the token is still given
 * back as a key.
 */
#include "core/brokers/upstox/instrument_key.h"

#include <algorithm>
#include <array>
#include <initializer_list>

#include "core/base/text.h"

namespace tarvine {
namespace {

// tokens is searched with the upper-cased token and symbols with the upper-cased host ticker, so a
// form not written in capitals can never match. The lists do not own their elements; the arrays
// behind them live as long as the static table.
struct IndexAlias {
  std::string_view key;
  std::initializer_list<std::string_view> tokens;
  std::initializer_list<std::string_view> symbols;
};

const std::array<IndexAlias, 5>& index_aliases() {
  static const std::array<IndexAlias, 5> aliases{{
      {"NSE_INDEX|Nifty 50",
       {"NIFTY", "NIFTY50", "NIFTY-I", "NIFTY 50", "IDX_I:13", "NSE:NIFTY50-INDEX",
        "NSE_INDEX|NIFTY 50"},
       {"NIFTY", "NIFTY50", "NIFTY-I", "NIFTY 50"}},
      {"NSE_INDEX|Nifty Bank",
       {"BANKNIFTY", "BANK NIFTY", "BANKNIFTY-I", "IDX_I:25", "NSE:NIFTYBANK-INDEX",
        "NSE_INDEX|NIFTY BANK"},
       {"BANKNIFTY", "NIFTY BANK", "BANKNIFTY-I"}},
      {"NSE_INDEX|Nifty Fin Service",
       {"FINNIFTY", "FIN NIFTY", "FINNIFTY-I", "IDX_I:27", "NSE:FINNIFTY-INDEX",
        "NSE_INDEX|NIFTY FIN SERVICE"},
       {"FINNIFTY", "FINNIFTY-I"}},
      {"NSE_INDEX|India VIX",
       {"INDIAVIX", "INDIA VIX", "IDX_I:21", "NSE:INDIAVIX-INDEX", "NSE_INDEX|INDIA VIX"},
       {}},
      {"BSE_INDEX|SENSEX",
       {"SENSEX", "SENSEX-I", "IDX_I:51", "BSE_INDEX|SENSEX", "BSE:SENSEX-INDEX"},
       {"SENSEX", "SENSEX-I"}},
  }};
  return aliases;
}

struct EquityKey {
  std::string_view symbol;
  std::string_view key;
};
constexpr std::array<EquityKey, 6> kEquityKeys{{
    {"TCS", "NSE_EQ|INE467B01029"},
    {"SBIN", "NSE_EQ|INE062A01020"},
    {"INFY", "NSE_EQ|INE009A01021"},
    {"RELIANCE", "NSE_EQ|INE002A01018"},
    {"HDFCBANK", "NSE_EQ|INE040A01034"},
    {"ICICIBANK", "NSE_EQ|INE090A01021"},
}};

bool contains(std::initializer_list<std::string_view> forms, std::string_view text) {
  return std::find(forms.begin(), forms.end(), text) != forms.end();
}

// Upper-casing for comparison with the ASCII tables. Besides a-z, only the
// few characters whose Unicode upper case is all ASCII can ever match, so
// those are mapped too (dotless i, long s, sharp s, the Latin ligatures);
// every other character stays as it is and cannot match either way.
std::string upper_for_tables(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      out.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : static_cast<char>(c));
      continue;
    }
    const std::string_view rest = text.substr(i);
    struct Special {
      std::string_view utf8;
      std::string_view upper;
    };
    static constexpr std::array<Special, 10> kSpecials{{
        {"\xC4\xB1", "I"},         // U+0131 dotless i
        {"\xC5\xBF", "S"},         // U+017F long s
        {"\xC3\x9F", "SS"},        // U+00DF sharp s
        {"\xEF\xAC\x80", "FF"},    // U+FB00
        {"\xEF\xAC\x81", "FI"},    // U+FB01
        {"\xEF\xAC\x82", "FL"},    // U+FB02
        {"\xEF\xAC\x83", "FFI"},   // U+FB03
        {"\xEF\xAC\x84", "FFL"},   // U+FB04
        {"\xEF\xAC\x85", "ST"},    // U+FB05
        {"\xEF\xAC\x86", "ST"},    // U+FB06
    }};
    bool mapped = false;
    for (const auto& s : kSpecials) {
      if (rest.substr(0, s.utf8.size()) == s.utf8) {
        out.append(s.upper);
        // The loop's own ++i takes the last byte: for the three-byte U+FB01, i moves by 2 here and
        // by 1 there. That ligature followed by "nnifty" comes out as "FINNIFTY".
        i += s.utf8.size() - 1;
        mapped = true;
        break;
      }
    }
    if (!mapped) out.push_back(static_cast<char>(c));
  }
  return out;
}

std::string colons_to_bars(std::string_view text) {
  std::string out(text);
  std::replace(out.begin(), out.end(), ':', '|');
  return out;
}

}  // namespace

std::string resolve_upstox_instrument_key(std::string_view token, std::string_view symbol) {
  const std::string_view t = trim_view(token);
  const std::string upper_token = upper_for_tables(t);
  const std::string upper_symbol = upper_for_tables(trim_view(symbol));
  for (const auto& alias : index_aliases()) {
    // Either match is enough, so the ticker "NIFTY-I" selects the index whatever the token says.
    // India VIX has no ticker forms and is found by its token alone.
    if (contains(alias.tokens, upper_token) || contains(alias.symbols, upper_symbol)) {
      return std::string(alias.key);
    }
  }
  // Returned as typed, not upper-cased. Index keys in the wrong case were already put right above:
  // "nse_index|nifty 50" gives "NSE_INDEX|Nifty 50".
  if (t.find('|') != std::string_view::npos) return std::string(t);
  // These forms go before the equity names, so "NSE_EQ:INE009A01021" with the ticker "TCS" keeps
  // its own key. The prefixes match in capitals only; a lower-case form goes on to the steps
  // below.
  for (std::string_view prefix : {"NSE_EQ:", "NSE_FO:", "BSE_EQ:"}) {
    if (t.substr(0, prefix.size()) == prefix) return colons_to_bars(t);
  }
  for (const auto& equity : kEquityKeys) {
    if (equity.symbol == upper_symbol) return std::string(equity.key);
  }
  return colons_to_bars(t);
}

// The views point at string literals, so the result may outlive the argument. "60", "60m" and "1h"
// all give one hour, while "2h" or an empty text falls to the last line.
UpstoxCandleInterval upstox_candle_interval(std::string_view interval) {
  const std::string text = ascii_lower(trim_view(interval));
  if (text == "5" || text == "5m") return {"minutes", "5"};
  if (text == "15" || text == "15m") return {"minutes", "15"};
  if (text == "30" || text == "30m") return {"minutes", "30"};
  if (text == "60" || text == "60m" || text == "1h") return {"hours", "1"};
  if (text == "d" || text == "1d" || text == "day" || text == "daily") return {"days", "1"};
  return {"minutes", "1"};
}

}  // namespace tarvine
