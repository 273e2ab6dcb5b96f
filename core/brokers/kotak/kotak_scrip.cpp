/*
 * Places a watchlist row on a segment and instrument token. resolve_kotak_scrip first compares the
 * upper-cased broker token and host ticker with a fixed index table; when nothing matches, it
 * splits the broker token at its separator and maps the left part through kotak_segment_alias.
 * is_kotak_index_token then sets the index flag on that second path. The functions share no state
 * beyond constant tables.
 */
#include "core/brokers/kotak/kotak_scrip.h"

#include <array>
#include <initializer_list>

#include "core/base/text.h"

namespace tarvine {
namespace {

struct IndexScrip {
  std::string_view segment;
  std::string_view token;
  std::initializer_list<std::string_view> token_forms;
  std::initializer_list<std::string_view> symbol_forms;
};

// Tried in this order; the first group that matches wins.
const std::array<IndexScrip, 6>& index_scrips() {
  // The forms must be upper case, because resolve_kotak_scrip upper-cases its input before an
  // exact comparison. Static storage also keeps the arrays behind the initializer lists alive.
  static const std::array<IndexScrip, 6> kScrips = {{
      {"nse_cm", "26000",
       {"NIFTY", "IDX_I:13", "NIFTY 50", "NSE:26000", "NSE_CM:26000", "NSE_INDEX|NIFTY 50"},
       {"NIFTY 50", "NIFTY-I", "NIFTY"}},
      {"nse_cm", "26009",
       {"IDX_I:25", "NSE:26009", "BANKNIFTY", "NIFTY BANK", "NSE_CM:26009", "NSE_INDEX|NIFTY BANK"},
       {"BANKNIFTY-I", "NIFTY BANK", "BANKNIFTY"}},
      {"nse_cm", "26037",
       {"IDX_I:27", "FINNIFTY", "NSE:26037", "NSE_CM:26037", "NSE_INDEX|NIFTY FIN SERVICE"},
       {"FINNIFTY"}},
      {"nse_cm", "26074",
       {"NSE:26074", "IDX_I:442", "MIDCPNIFTY", "NSE_CM:26074", "NSE_INDEX|NIFTY MID SELECT"},
       {"MIDCPNIFTY"}},
      {"bse_cm", "1", {"BSE:1", "SENSEX", "BSE_CM:1", "IDX_I:51", "BSE_INDEX|SENSEX"}, {"SENSEX"}},
      {"bse_cm", "12", {"BSE:12", "BANKEX", "IDX_I:69", "BSE_CM:12", "BSE_INDEX|BANKEX"}, {"BANKEX"}},
  }};
  return kScrips;
}

bool any_of(std::initializer_list<std::string_view> forms, std::string_view text) {
  for (std::string_view form : forms) {
    if (form == text) return true;
  }
  return false;
}

}  // namespace

// The comparison is exact, so the segment must already be in the form kotak_segment_alias returns:
// "NSE_CM" gives false. 26017 and 26014 have no row in the index table, so a watchlist row reaches
// them as segment and token, for example "nse:26017".
bool is_kotak_index_token(std::string_view segment, std::string_view token) {
  if (segment == "nse_cm") {
    return any_of({"26000", "26009", "26037", "26074", "26017", "26014"}, token);
  }
  if (segment == "bse_cm") return token == "1" || token == "12";
  return false;
}

std::optional<std::string> kotak_segment_alias(std::string_view part) {
  const std::string key = ascii_lower(trim_view(part));
  struct Alias {
    std::initializer_list<std::string_view> forms;
    std::string_view segment;
  };
  static const Alias kAliases[] = {
      {{"nse", "nse_cm", "nse_eq", "nse_index"}, "nse_cm"},
      {{"bse", "bse_cm", "bse_eq", "bse_index"}, "bse_cm"},
      {{"nfo", "nse_fo", "nse_fno"}, "nse_fo"},
      {{"bfo", "bse_fo", "bse_fno"}, "bse_fo"},
      {{"mcx", "mcx_fo", "mcx_com", "mcx_comm"}, "mcx_fo"},
      {{"cds", "cde_fo", "ncd_fo", "nse_currency"}, "cde_fo"},
      {{"nco", "nse_com"}, "nse_com"},
  };
  for (const Alias& alias : kAliases) {
    if (any_of(alias.forms, key)) return std::string(alias.segment);
  }
  return std::nullopt;
}

std::optional<KotakScrip> resolve_kotak_scrip(std::string_view broker_token,
                                              std::string_view amibroker_symbol) {
  const std::string t = ascii_upper(trim_view(broker_token));
  const std::string s = ascii_upper(trim_view(amibroker_symbol));
  for (const IndexScrip& scrip : index_scrips()) {
    // Either match is enough, so a row with the ticker "NIFTY" becomes nse_cm 26000 whatever its
    // broker token says.
    if (any_of(scrip.token_forms, t) || any_of(scrip.symbol_forms, s)) {
      return KotakScrip{std::string(scrip.segment), std::string(scrip.token), true};
    }
  }
  const std::string_view raw = trim_view(broker_token);
  // A colon takes precedence over a bar. " nfo:12345 " is cut at the colon and gives nse_fo,
  // "12345" and no index flag.
  const char separator = raw.find(':') != std::string_view::npos ? ':' : '|';
  const std::size_t at = raw.find(separator);
  if (at == std::string_view::npos) return std::nullopt;
  auto segment = kotak_segment_alias(raw.substr(0, at));
  if (!segment) return std::nullopt;
  std::string token = trim(raw.substr(at + 1));
  if (token.empty()) return std::nullopt;
  // Worked out before the return, which moves both strings away.
  const bool index = is_kotak_index_token(*segment, token);
  return KotakScrip{std::move(*segment), std::move(token), index};
}

}  // namespace tarvine
