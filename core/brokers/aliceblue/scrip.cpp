/*
 * Resolves a watchlist row to an exchange and token by trying ever weaker evidence and returning
 * at the first hit. A fixed index table is matched against both the broker token and the host
 * symbol, then a prefixed token is split and its prefix mapped to an exchange code. If neither
 * works, the host symbol is looked up among a few equities, and last a purely numeric token is
 * taken as NSE. Matching is done on trimmed, upper-cased copies, so the tables have to be written
 * in upper case.
 */
#include "core/brokers/aliceblue/scrip.h"

#include <array>
#include <initializer_list>

#include "core/base/text.h"
#include "core/brokers/aliceblue/numeric_text.h"

namespace tarvine {
namespace {

// One index: the pair to return, the broker-token spellings that select it and the host symbols
// that do. The spellings are compared whole, so each accepted variant needs its own entry.
struct IndexEntry {
  std::string_view exchange;
  std::string_view token;
  std::initializer_list<std::string_view> token_forms;
  std::initializer_list<std::string_view> host_names;
};

// Tried in this order.
const std::array<IndexEntry, 8>& index_table() {
  // Static storage also keeps the arrays behind the initializer lists alive, so the views handed
  // out stay valid.
  static const std::array<IndexEntry, 8> table = {{
      {"NSE", "26000",
       {"NIFTY", "NIFTY50", "NIFTY 50", "IDX_I:13", "NSE:26000", "NSE|26000", "NSE:NIFTY",
        "NSE_INDEX|NIFTY", "NSE:NIFTY50-INDEX", "NSE_INDEX|NIFTY 50"},
       {"NIFTY 50", "NIFTY50", "NIFTY"}},
      {"NSE", "26009",
       {"IDX_I:25", "NSE:26009", "NSE|26009", "BANKNIFTY", "BANK NIFTY", "NIFTY BANK",
        "NSE:BANKNIFTY", "NSE_INDEX|BANKNIFTY", "NSE:NIFTYBANK-INDEX", "NSE_INDEX|NIFTY BANK"},
       {"NIFTY BANK", "BANK NIFTY", "BANKNIFTY"}},
      {"NSE", "26037",
       {"IDX_I:27", "FINNIFTY", "FIN NIFTY", "NSE:26037", "NSE|26037", "NSE:FINNIFTY",
        "NSE_INDEX|FINNIFTY", "NSE:FINNIFTY-INDEX", "NSE_INDEX|NIFTY FIN SERVICE"},
       {"NIFTY FIN SERVICE", "FINNIFTY"}},
      {"NSE", "26074",
       {"IDX_I:442", "MIDCPNIFTY", "NSE:26074", "NSE|26074", "NSE:MIDCPNIFTY",
        "NSE_INDEX|MIDCPNIFTY", "NSE:MIDCPNIFTY-INDEX", "NSE_INDEX|NIFTY MID SELECT"},
       {"NIFTY MID SELECT", "MIDCPNIFTY"}},
      {"NSE", "26017",
       {"IDX_I:21", "INDIAVIX", "INDIA VIX", "NSE:26017", "NSE|26017", "NSE:INDIAVIX-INDEX",
        "NSE_INDEX|INDIA VIX"},
       {"INDIA VIX", "INDIAVIX"}},
      {"NSE", "26014",
       {"NIFTYNXT50", "NSE:26014", "NSE|26014", "NSE_INDEX|NIFTY NEXT 50"},
       {"NIFTY NEXT 50", "NIFTYNXT50"}},
      {"BSE", "1",
       {"SENSEX", "IDX_I:51", "BSE:1", "BSE|1", "BSE:SENSEX", "BSE_INDEX|SENSEX",
        "BSE:SENSEX-INDEX"},
       {"SENSEX"}},
      {"BSE", "12",
       {"BANKEX", "IDX_I:69", "BSE:12", "BSE|12", "BSE:BANKEX", "BSE_INDEX|BANKEX",
        "BSE:BANKEX-INDEX"},
       {"BANKEX"}},
  }};
  return table;
}

bool contains(std::initializer_list<std::string_view> list, std::string_view value) {
  for (const auto item : list) {
    if (item == value) return true;
  }
  return false;
}

// Expects an upper-case prefix. Cash and index segments fold into one code, NSE_EQ and IDX_I both
// giving NSE, so the caller must look at the prefix itself to tell an index apart.
std::optional<std::string_view> exchange_alias(std::string_view part) {
  struct Alias {
    std::string_view exchange;
    std::initializer_list<std::string_view> parts;
  };
  static const std::array<Alias, 7> aliases = {{
      {"NSE", {"NSE", "NSEEQ", "NSE_EQ", "IDX_I", "NSE_INDEX"}},
      {"NFO", {"NFO", "NSE_FO", "NSE_FNO"}},
      {"BSE", {"BSE", "BSEEQ", "BSE_EQ", "BSE_INDEX"}},
      {"BFO", {"BFO", "BSE_FO", "BSE_FNO"}},
      {"MCX", {"MCX", "MCX_FO", "MCX_COM", "MCX_COMM"}},
      {"CDS", {"CDS", "NCD_FO", "NSE_CURRENCY"}},
      {"BCD", {"BCD", "BCD_FO", "BSE_CURRENCY"}},
  }};
  for (const auto& alias : aliases) {
    if (contains(alias.parts, part)) return alias.exchange;
  }
  return std::nullopt;
}

std::optional<std::string_view> default_equity_token(std::string_view symbol) {
  struct Equity {
    std::string_view symbol;
    std::string_view token;
  };
  static constexpr std::array<Equity, 6> equities = {{{"TCS", "11536"},
                                                      {"SBIN", "3045"},
                                                      {"INFY", "1594"},
                                                      {"RELIANCE", "2885"},
                                                      {"HDFCBANK", "1333"},
                                                      {"ICICIBANK", "4963"}}};
  for (const auto& e : equities) {
    if (e.symbol == symbol) return e.token;
  }
  return std::nullopt;
}

}  // namespace

// Lists the same pairs as index_table(); an index added to one has to be added to the other, or
// the flag will depend on how the row was spelled.
bool is_aliceblue_index(std::string_view exchange, std::string_view token) {
  if (exchange == "NSE") {
    return token == "26000" || token == "26009" || token == "26014" || token == "26017" ||
           token == "26037" || token == "26074";
  }
  if (exchange == "BSE") return token == "1" || token == "12";
  return false;
}

std::optional<AliceBlueScrip> aliceblue_scrip_for(std::string_view broker_token,
                                                  std::string_view host_symbol) {
  const std::string raw = trim(broker_token);
  const std::string upper = ascii_upper(raw);
  const std::string symbol = ascii_upper(trim(host_symbol));

  for (const auto& entry : index_table()) {
    // Either match is enough, and the order of entries decides when the two disagree: token
    // "NSE:26009" with host symbol "NIFTY" gives 26000, because the first entry matches by name
    // before the second is tried by token.
    if (contains(entry.token_forms, upper) || contains(entry.host_names, symbol)) {
      return AliceBlueScrip{std::string(entry.exchange), std::string(entry.token), true};
    }
  }

  const bool has_colon = raw.find(':') != std::string::npos;
  const bool has_bar = raw.find('|') != std::string::npos;
  // Exactly one kind of separator must be present. Text with both or neither skips the split and
  // falls through to the name and bare-number rules.
  if (has_colon != has_bar) {
    const std::size_t at = raw.find(has_colon ? ':' : '|');
    const std::string part = ascii_upper(trim(std::string_view(raw).substr(0, at)));
    const std::string token = trim(std::string_view(raw).substr(at + 1));
    const auto exchange = exchange_alias(part);
    // "nse_fo: 12345" becomes NFO with token 12345. An unknown prefix or a token such as "1:2" is
    // not an error here; the later rules still get their turn.
    if (exchange && aliceblue::all_ascii_digits(token)) {
      // The prefix counts as well as the number: "NSEEQ:26000" is an index by its token, while
      // "IDX_I:99" is one by its prefix although 99 is not in the list.
      const bool index = is_aliceblue_index(*exchange, token) || part == "IDX_I" ||
                         part.ends_with("_INDEX");
      return AliceBlueScrip{std::string(*exchange), token, index};
    }
  }

  // The name comes before a bare number, so host symbol TCS with token "999" gives 11536, not 999.
  if (const auto token = default_equity_token(symbol)) {
    return AliceBlueScrip{"NSE", std::string(*token), false};
  }
  // An empty broker token is not numeric, so a row with no known name ends with nothing.
  if (aliceblue::all_ascii_digits(raw)) return AliceBlueScrip{"NSE", raw, false};
  return std::nullopt;
}

}  // namespace tarvine
