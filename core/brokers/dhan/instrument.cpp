/*
 * Maps a watchlist row to the segment and security id that DhanHQ expects, and holds the small
 * helpers that put instruments into JSON requests. resolve_dhan_instrument normalises both texts
 * with dhan_upper, then tries the mapped contract of a continuous future, the index table, a
 * prefixed token and a bare number, in that order. The tables are constant and the functions keep
 * no state, so a row resolves the same way each time.
 */
#include "core/brokers/dhan/instrument.h"

#include <algorithm>
#include <array>
#include <initializer_list>

#include "core/base/text.h"

namespace tarvine {
namespace {

// Both lists are compared whole against upper-cased text, so a new entry has to be written in
// upper case. An empty symbols list means that the symbol alone does not select the index:
// INDIAVIX, for one, is found only through its token.
struct IndexEntry {
  std::string_view security_id;
  std::initializer_list<std::string_view> tokens;
  std::initializer_list<std::string_view> symbols;
};

// Tested in this order; the first entry that knows the token or the symbol wins.
const std::array<IndexEntry, 7>& index_table() {
  static const std::array<IndexEntry, 7> table{{
      {"13",
       {"NIFTY", "NIFTY50", "NIFTY 50", "NIFTY-I", "IDX_I:13", "NSE:NIFTY50-INDEX",
        "NSE_INDEX|NIFTY 50"},
       {"NIFTY 50", "NIFTY50", "NIFTY-I"}},
      {"25",
       {"BANKNIFTY", "BANK NIFTY", "BANKNIFTY-I", "IDX_I:25", "NSE:NIFTYBANK-INDEX",
        "NSE_INDEX|NIFTY BANK"},
       {"BANKNIFTY", "NIFTY BANK", "BANKNIFTY-I"}},
      {"27",
       {"FINNIFTY", "FIN NIFTY", "FINNIFTY-I", "IDX_I:27", "NSE:FINNIFTY-INDEX",
        "NSE_INDEX|NIFTY FIN SERVICE"},
       {"FINNIFTY", "FINNIFTY-I"}},
      {"21", {"INDIAVIX", "INDIA VIX", "IDX_I:21", "NSE:INDIAVIX-INDEX", "NSE_INDEX|INDIA VIX"}, {}},
      {"442", {"MIDCPNIFTY", "IDX_I:442", "NSE:MIDCPNIFTY-INDEX", "NSE_INDEX|NIFTY MID SELECT"}, {}},
      {"51",
       {"SENSEX", "SENSEX-I", "IDX_I:51", "BSE:SENSEX-INDEX", "BSE_INDEX|SENSEX"},
       {"SENSEX", "SENSEX-I"}},
      {"69", {"BANKEX", "IDX_I:69", "BSE_INDEX|BANKEX"}, {}},
  }};
  return table;
}

struct Alias {
  std::string_view prefix;
  std::string_view segment;
};

// Keys are upper case, because the prefix is upper-cased before the lookup.
constexpr std::array<Alias, 20> kExchangeAliases{{
    {"NSE", "NSE_EQ"},           {"NSE_EQ", "NSE_EQ"},
    {"NFO", "NSE_FNO"},          {"NSE_FO", "NSE_FNO"},
    {"NSE_FNO", "NSE_FNO"},      {"BSE", "BSE_EQ"},
    {"BSE_EQ", "BSE_EQ"},        {"BFO", "BSE_FNO"},
    {"BSE_FO", "BSE_FNO"},       {"BSE_FNO", "BSE_FNO"},
    {"MCX", "MCX_COMM"},         {"MCX_FO", "MCX_COMM"},
    {"MCX_COMM", "MCX_COMM"},    {"CDS", "NSE_CURRENCY"},
    {"NSE_CURRENCY", "NSE_CURRENCY"}, {"BCD", "BSE_CURRENCY"},
    {"BSE_CURRENCY", "BSE_CURRENCY"}, {"IDX_I", "IDX_I"},
    {"NSE_INDEX", "IDX_I"},      {"BSE_INDEX", "IDX_I"},
}};

bool contains(std::initializer_list<std::string_view> list, std::string_view text) {
  return std::find(list.begin(), list.end(), text) != list.end();
}

bool all_ascii_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A "prefix:id" token; nothing when the token has no colon or its id is not
// all digits.
std::optional<DhanInstrument> prefixed_token(std::string_view token) {
  // The split is at the first colon, so "NSE:1:2" leaves the id "1:2" and is refused. " nfo : 500
  // " gives NSE_FNO and 500, since both halves are trimmed.
  const auto colon = token.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string prefix = dhan_upper(trim_view(token.substr(0, colon)));
  const std::string_view id = trim_view(token.substr(colon + 1));
  if (!all_ascii_digits(id)) return std::nullopt;
  // A prefix without an alias is kept as the segment, unchecked, so "XYZ:5" resolves to segment
  // XYZ.
  std::string segment = prefix;
  for (const auto& alias : kExchangeAliases) {
    if (alias.prefix == prefix) {
      segment = std::string(alias.segment);
      break;
    }
  }
  return DhanInstrument{std::move(segment), std::string(id)};
}

}  // namespace

// Works on UTF-8 bytes and also folds the few non-ASCII letters whose upper case is plain ASCII,
// so that such spellings still meet the tables. The ligature bytes EF AC 81 followed by "nnifty"
// become "FINNIFTY". Other non-ASCII bytes are copied unchanged.
std::string dhan_upper(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 'a' && c <= 'z') {
      out.push_back(static_cast<char>(c - 'a' + 'A'));
      continue;
    }
    // Zero stands in past the end, so a sequence cut short matches no case and its bytes are
    // copied as they are.
    const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
    const auto next2 = i + 2 < text.size() ? static_cast<unsigned char>(text[i + 2]) : 0;
    if (c == 0xC4 && next == 0xB1) {  // U+0131 dotless i
      out.push_back('I');
      ++i;
    } else if (c == 0xC5 && next == 0xBF) {  // U+017F long s
      out.push_back('S');
      ++i;
    } else if (c == 0xC3 && next == 0x9F) {  // U+00DF sharp s
      out.append("SS");
      ++i;
    } else if (c == 0xEF && next == 0xAC && next2 >= 0x80 && next2 <= 0x86) {  // U+FB00..FB06
      static constexpr std::array<std::string_view, 7> kLigatures{"FF", "FI", "FL", "FFI",
                                                                  "FFL", "ST", "ST"};
      // The test above limits next2 to 0x80 through 0x86, which keeps the index within 0 to 6.
      out.append(kLigatures[next2 - 0x80]);
      i += 2;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

std::optional<DhanInstrument> resolve_dhan_instrument(std::string_view broker_token,
                                                      std::string_view symbol) {
  const std::string_view token = trim_view(broker_token);
  const std::string t = dhan_upper(token);
  const std::string s = dhan_upper(trim_view(symbol));

  // A continuous future ('NIFTY-I') whose token the mapping set to the front
  // contract streams that contract; the index names are only its fallback.
  const bool continuous = s.size() >= 2 && s.compare(s.size() - 2, 2, "-I") == 0;
  // Must come before the index table, which lists "NIFTY-I" as a symbol: with token "NSE_FNO:500"
  // the table would return index 13 instead of contract 500. A token such as "NIFTY" has no colon,
  // yields nothing here and goes on to the table.
  if (continuous) {
    if (auto mapped = prefixed_token(token)) return mapped;
  }

  for (const auto& entry : index_table()) {
    // Either match is enough, so a known symbol overrides the token: symbol "SENSEX" with token
    // "NSE:500" gives IDX_I and 51.
    if (contains(entry.tokens, t) || contains(entry.symbols, s)) {
      return DhanInstrument{"IDX_I", std::string(entry.security_id)};
    }
  }

  // A token with a colon ends here even when its id is refused. Without a colon, "500" is taken as
  // an NSE_EQ id and "ABC" resolves to nothing.
  if (token.find(':') != std::string_view::npos) return prefixed_token(token);
  if (all_ascii_digits(token)) return DhanInstrument{"NSE_EQ", std::string(token)};
  return std::nullopt;
}

// Copies each instrument into one of two groups and keeps the input order within both.
DhanInstrumentSplit split_dhan_index_instruments(std::span<const DhanInstrument> instruments) {
  DhanInstrumentSplit split;
  for (const auto& instrument : instruments) {
    (instrument.exchange_segment == "IDX_I" ? split.index : split.others).push_back(instrument);
  }
  return split;
}

nlohmann::json dhan_instrument_list_json(std::span<const DhanInstrument> run) {
  // Created as an array explicitly, so an empty run gives [] and not null.
  auto list = nlohmann::json::array();
  for (const auto& instrument : run) {
    list.push_back({{"ExchangeSegment", instrument.exchange_segment},
                    {"SecurityId", instrument.security_id}});
  }
  return list;
}

std::string dhan_json_text(const nlohmann::json& value) {
  // Compact output. Invalid UTF-8 is replaced with U+FFFD, where the default handler would throw
  // on a malformed id or segment taken from the watchlist.
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string_view dhan_segment_name(unsigned code) {
  switch (code) {
    case 0: return "IDX_I";
    case 1: return "NSE_EQ";
    case 2: return "NSE_FNO";
    case 3: return "NSE_CURRENCY";
    case 4: return "BSE_EQ";
    case 5: return "MCX_COMM";
    case 7: return "BSE_CURRENCY";
    case 8: return "BSE_FNO";
    default: return "NSE_EQ";  // 6 and every unassigned code
  }
}

}  // namespace tarvine
