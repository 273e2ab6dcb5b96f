/*
 * Rewrites the kind, exchange, expiry and ticker of an instrument row into one shared spelling,
 * and offers the same text rules to the ticker code. Rows enter through
 * normalize_instrument_record, which settles the kind first because the exchange lookup and the
 * ticker branch both depend on it. Ticker building for dated contracts goes to ticker_naming,
 * which calls back here for base names, month names and strike text. Lookups run over constant
 * tables in order, and the only state changed is the record passed in. Text that no rule
 * recognises yields an upper-case form, a default or no value.
 */
#include "core/symbols/normalize.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <utility>

#include "core/base/text.h"
#include "core/symbols/ticker_naming.h"
#include "core/symbols/words.h"

namespace tarvine {
namespace {

using namespace std::string_view_literals;

bool contains(std::string_view s, std::string_view part) {
  return s.find(part) != std::string_view::npos;
}

std::string upper_trimmed(std::string_view s) { return ascii_upper(trim_view(s)); }

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_alpha(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Reads `min`..`max` digits at `pos`; advances `pos`.
std::optional<int> read_digits(std::string_view s, std::size_t& pos, std::size_t min,
                               std::size_t max) {
  std::size_t n = 0;
  int value = 0;
  while (n < max && pos + n < s.size() && is_digit(s[pos + n])) {
    value = value * 10 + (s[pos + n] - '0');
    ++n;
  }
  // Too few digits leaves `pos` where it was, so a caller can try another reading from the same
  // place.
  if (n < min) return std::nullopt;
  pos += n;
  return value;
}

// Takes exactly three letters and moves `pos` past them only when they name a month.
std::optional<unsigned> read_month_name(std::string_view s, std::size_t& pos) {
  if (pos + 3 > s.size()) return std::nullopt;
  const std::string_view m = s.substr(pos, 3);
  if (!is_alpha(m[0]) || !is_alpha(m[1]) || !is_alpha(m[2])) return std::nullopt;
  auto month = parse_month_abbrev(m);
  if (month) pos += 3;
  return month;
}

bool read_char(std::string_view s, std::size_t& pos, char c) {
  if (pos < s.size() && s[pos] == c) {
    ++pos;
    return true;
  }
  return false;
}

std::optional<ist::CivilDate> make_date(int y, unsigned m, unsigned d) {
  const ist::CivilDate date{y, m, d};
  if (!ist::is_valid_date(date)) return std::nullopt;
  return date;
}

// The fixed expiry formats, each of which must cover the whole word. A
// four-digit %Y keeps '25jan24' from reading as the year 24.
std::optional<ist::CivilDate> parse_date_formats(std::string_view w) {
  {  // %Y-%m-%d
    // Each block starts again at position 0 and falls through to the next one on any mismatch,
    // including a well-formed but impossible date.
    std::size_t p = 0;
    auto y = read_digits(w, p, 4, 4);
    if (y && read_char(w, p, '-')) {
      auto m = read_digits(w, p, 1, 2);
      if (m && read_char(w, p, '-')) {
        auto d = read_digits(w, p, 1, 2);
        if (d && p == w.size()) {
          if (auto date = make_date(*y, unsigned(*m), unsigned(*d))) return date;
        }
      }
    }
  }
  {  // %d-%b-%Y
    std::size_t p = 0;
    auto d = read_digits(w, p, 1, 2);
    if (d && read_char(w, p, '-')) {
      auto m = read_month_name(w, p);
      if (m && read_char(w, p, '-')) {
        auto y = read_digits(w, p, 4, 4);
        if (y && p == w.size()) {
          if (auto date = make_date(*y, *m, unsigned(*d))) return date;
        }
      }
    }
  }
  {  // %d%b%Y, then %d%b%y
    std::size_t p = 0;
    auto d = read_digits(w, p, 1, 2);
    auto m = d ? read_month_name(w, p) : std::nullopt;
    if (m) {
      // Both year widths are tried from the same position, and each must end the word. '25jan24'
      // fails the four-digit read and becomes 2024; '25jan2024' cannot be cut short to the year
      // 20.
      std::size_t p4 = p;
      auto y = read_digits(w, p4, 4, 4);
      if (y && p4 == w.size()) {
        if (auto date = make_date(*y, *m, unsigned(*d))) return date;
      }
      std::size_t p2 = p;
      auto yy = read_digits(w, p2, 2, 2);
      if (yy && p2 == w.size()) {
        // Two-digit years pivot at 69: '69' gives 2069 and '70' gives 1970.
        const int year = *yy <= 69 ? 2000 + *yy : 1900 + *yy;
        if (auto date = make_date(year, *m, unsigned(*d))) return date;
      }
    }
  }
  {  // %d/%m/%Y
    std::size_t p = 0;
    auto d = read_digits(w, p, 1, 2);
    if (d && read_char(w, p, '/')) {
      auto m = read_digits(w, p, 1, 2);
      if (m && read_char(w, p, '/')) {
        auto y = read_digits(w, p, 4, 4);
        if (y && p == w.size()) {
          if (auto date = make_date(*y, unsigned(*m), unsigned(*d))) return date;
        }
      }
    }
  }
  return std::nullopt;
}

// Accepts a whole word of decimal digits with an optional sign; a lone sign, a stray character or
// an overflow gives no value.
std::optional<std::int64_t> parse_i64(std::string_view w) {
  if (w.empty()) return std::nullopt;
  bool negative = false;
  std::size_t p = 0;
  if (w[0] == '+' || w[0] == '-') {
    negative = w[0] == '-';
    p = 1;
  }
  if (p == w.size()) return std::nullopt;
  std::uint64_t magnitude = 0;
  for (; p < w.size(); ++p) {
    if (!is_digit(w[p])) return std::nullopt;
    const unsigned digit = unsigned(w[p] - '0');
    // Tested before the multiplication, because unsigned arithmetic would wrap silently and turn
    // an overlong number into a plausible small one.
    if (magnitude > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
    magnitude = magnitude * 10 + digit;
  }
  constexpr std::uint64_t kMaxPos = std::uint64_t(std::numeric_limits<std::int64_t>::max());
  if (!negative) {
    if (magnitude > kMaxPos) return std::nullopt;
    return std::int64_t(magnitude);
  }
  // The negative range reaches one further than the positive one. That last magnitude does not fit
  // in a positive int64, so the minimum is returned directly instead of being negated.
  if (magnitude > kMaxPos + 1) return std::nullopt;
  return magnitude == kMaxPos + 1 ? std::numeric_limits<std::int64_t>::min()
                                  : -std::int64_t(magnitude);
}

// The date library covers the years -32767..32767; one day of margin either
// side keeps the India offset from stepping outside it.
std::optional<ist::CivilDate> india_date_of(std::int64_t secs) {
  static constexpr std::int64_t kDay = 86400;
  const std::int64_t min_secs = (ist::days_from_civil({-32767, 1, 1}) + 1) * kDay;
  const std::int64_t max_secs = (ist::days_from_civil({32767, 12, 31}) - 1) * kDay;
  if (secs < min_secs || secs > max_secs) return std::nullopt;
  return ist::date_of(secs);
}

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
bool ends_with(std::string_view s, std::string_view p) {
  return s.size() >= p.size() && s.substr(s.size() - p.size()) == p;
}

struct ExchangeAlias {
  std::string_view from;
  std::string_view to;
};

// Used for rows of kind "INDEX", where the cash-market codes of an exchange lead to its index
// code. Keys must be upper case, since the input is upper-cased before the comparison.
constexpr std::array kIndexExchanges = {
    ExchangeAlias{"NSE", "NSE_INDEX"},    ExchangeAlias{"NSE_CM", "NSE_INDEX"},
    ExchangeAlias{"NSE_EQ", "NSE_INDEX"}, ExchangeAlias{"IDX_I", "NSE_INDEX"},
    ExchangeAlias{"NSE_INDEX", "NSE_INDEX"}, ExchangeAlias{"BSE", "BSE_INDEX"},
    ExchangeAlias{"BSE_CM", "BSE_INDEX"}, ExchangeAlias{"BSE_EQ", "BSE_INDEX"},
    ExchangeAlias{"BSE_INDEX", "BSE_INDEX"},
};

// Each target code is also a key that maps to itself, so normalising an already normalised
// exchange changes nothing.
constexpr std::array kMarketExchanges = {
    ExchangeAlias{"NSE", "NSE"},         ExchangeAlias{"NSE_CM", "NSE"},
    ExchangeAlias{"NSE_EQ", "NSE"},      ExchangeAlias{"NFO", "NFO"},
    ExchangeAlias{"NSE_FO", "NFO"},      ExchangeAlias{"NSE_FNO", "NFO"},
    ExchangeAlias{"BSE", "BSE"},         ExchangeAlias{"BSE_CM", "BSE"},
    ExchangeAlias{"BSE_EQ", "BSE"},      ExchangeAlias{"BFO", "BFO"},
    ExchangeAlias{"BSE_FO", "BFO"},      ExchangeAlias{"BSE_FNO", "BFO"},
    ExchangeAlias{"MCX", "MCX"},         ExchangeAlias{"MCX_FO", "MCX"},
    ExchangeAlias{"MCX_COM", "MCX"},     ExchangeAlias{"MCX_COMM", "MCX"},
    ExchangeAlias{"CDS", "CDS"},         ExchangeAlias{"CDE_FO", "CDS"},
    ExchangeAlias{"NCD_FO", "CDS"},      ExchangeAlias{"NSE_CURRENCY", "CDS"},
    ExchangeAlias{"BCD", "BCD"},         ExchangeAlias{"BCD_FO", "BCD"},
    ExchangeAlias{"BSE_CURRENCY", "BCD"}, ExchangeAlias{"NCO", "NSE_COM"},
    ExchangeAlias{"NSE_COM", "NSE_COM"}, ExchangeAlias{"NSE_COMM", "NSE_COM"},
};

// Order matters: strip_exchange_prefix tries each entry once, from first to last. "NSE:NSE_EQ|ABC"
// loses both prefixes, while "NSE_EQ|NSE:ABC" keeps "NSE:" because that entry has already been
// passed.
constexpr std::array kSymbolPrefixes = {
    "NSE:"sv, "BSE:"sv, "NSE_EQ|"sv, "BSE_EQ|"sv, "NSE_EQ:"sv,
    "BSE_EQ:"sv, "NSE_CM:"sv, "BSE_CM:"sv, "NSE_CM|"sv, "BSE_CM|"sv,
};
constexpr std::array kSeriesSuffixes = {"-EQ"sv, "-BE"sv, "-BZ"sv, "-SM"sv, "-ST"sv, "-BL"sv};

constexpr std::array kIndexPrefixes = {
    "NSE:"sv,    "BSE:"sv,    "NSE_INDEX|"sv, "BSE_INDEX|"sv, "IDX_I:"sv,
    "NSE_CM:"sv, "NSE_CM|"sv, "BSE_CM:"sv,    "BSE_CM|"sv,
};

// Keys hold only upper-case letters and digits, because canonical_index_alias drops everything
// else before comparing. The longest is NIFTYMIDCAPSELECT with 17 characters; a longer key could
// not match unless kLongestAlias grew with it.
constexpr std::array kIndexAliases = {
    ExchangeAlias{"NIFTY", "NIFTY"},
    ExchangeAlias{"NIFTY50", "NIFTY"},
    ExchangeAlias{"CNXNIFTY", "NIFTY"},
    ExchangeAlias{"BANKNIFTY", "BANKNIFTY"},
    ExchangeAlias{"NIFTYBANK", "BANKNIFTY"},
    ExchangeAlias{"FINNIFTY", "FINNIFTY"},
    ExchangeAlias{"NIFTYFIN", "FINNIFTY"},
    ExchangeAlias{"NIFTYFINSERVICE", "FINNIFTY"},
    ExchangeAlias{"MIDCPNIFTY", "MIDCPNIFTY"},
    ExchangeAlias{"NIFTYMIDSELECT", "MIDCPNIFTY"},
    ExchangeAlias{"NIFTYMIDCAPSELECT", "MIDCPNIFTY"},
    ExchangeAlias{"NIFTYNXT50", "NIFTYNXT50"},
    ExchangeAlias{"NIFTYNEXT50", "NIFTYNXT50"},
    ExchangeAlias{"INDIAVIX", "INDIAVIX"},
    ExchangeAlias{"SENSEX", "SENSEX"},
    ExchangeAlias{"BSESENSEX", "SENSEX"},
    ExchangeAlias{"BANKEX", "BANKEX"},
    ExchangeAlias{"BSEBANKEX", "BANKEX"},
};

// The longest alias key; anything longer cannot be an index name.
constexpr std::size_t kLongestAlias = 17;

constexpr std::array kMonths = {"JAN"sv, "FEB"sv, "MAR"sv, "APR"sv, "MAY"sv, "JUN"sv,
                                "JUL"sv, "AUG"sv, "SEP"sv, "OCT"sv, "NOV"sv, "DEC"sv};

}  // namespace

// "CE" and "PE" must be the whole text, since two letters would turn up inside unrelated words;
// the other markers match anywhere. Empty or unknown text becomes "EQ". The returned views refer
// to string literals, so they outlive the argument.
std::string_view normalize_instrument_type(std::string_view kind) {
  const std::string u = upper_trimmed(kind);
  if (contains(u, "IDX") || contains(u, "INDEX")) return "INDEX";
  if (contains(u, "OPT") || u == "CE" || u == "PE") return "OPT";
  if (contains(u, "FUT")) return "FUT";
  return "EQ";
}

// Pass a kind that normalize_instrument_type has already produced; a raw "index" would select the
// market table. A code in neither table comes back trimmed and in upper case.
std::string normalize_exchange(std::string_view exchange, std::string_view kind) {
  std::string u = upper_trimmed(exchange);
  if (kind == "INDEX") {
    for (const auto& [from, to] : kIndexExchanges) {
      if (u == from) return std::string(to);
    }
    return u;
  }
  for (const auto& [from, to] : kMarketExchanges) {
    if (u == from) return std::string(to);
  }
  return u;
}

std::string strip_exchange_prefix(std::string_view symbol) {
  const std::string upper = upper_trimmed(symbol);
  std::string_view t = upper;
  for (const auto prefix : kSymbolPrefixes) {
    if (starts_with(t, prefix)) t.remove_prefix(prefix.size());
  }
  if (t.size() >= 3) {
    // One pass in table order, like the prefixes: "ABC-BE-EQ" becomes "ABC", but "ABC-EQ-BE" stops
    // at "ABC-EQ".
    for (const auto suffix : kSeriesSuffixes) {
      if (ends_with(t, suffix)) t.remove_suffix(suffix.size());
      if (t.size() < 3) break;
    }
  }
  // Trimmed again because removing a prefix can expose a space, as in "NSE: ABC".
  return std::string(trim_view(t));
}

// Strips prefixes and any "-INDEX" endings, squeezes the rest to letters and digits, then looks it
// up: "NSE_INDEX|Nifty 50" becomes NIFTY50 and returns "NIFTY". The result points into the
// constant table, not into the local upper-case copy, so callers may keep it.
std::optional<std::string_view> canonical_index_alias(std::string_view symbol) {
  const std::string upper = upper_trimmed(symbol);
  std::string_view t = upper;
  for (const auto prefix : kIndexPrefixes) {
    if (starts_with(t, prefix)) t.remove_prefix(prefix.size());
  }
  while (ends_with(t, "-INDEX")) t.remove_suffix(6);
  t = trim_view(t);
  char key[kLongestAlias];
  std::size_t n = 0;
  for (const char c : t) {
    if (!(is_digit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) continue;
    // An 18th character rules out every key and also keeps the write below inside the buffer.
    if (n == kLongestAlias) return std::nullopt;
    key[n++] = c;
  }
  const std::string_view k(key, n);
  for (const auto& [from, to] : kIndexAliases) {
    if (k == from) return to;
  }
  return std::nullopt;
}

std::string canonical_base_symbol(std::string_view symbol) {
  // The whole text goes first because index names may contain spaces: "NIFTY BANK" is BANKNIFTY,
  // while its first word alone would give NIFTY.
  if (auto alias = canonical_index_alias(symbol)) return std::string(*alias);
  const std::string s = strip_exchange_prefix(symbol);
  const std::string_view w = s.empty() ? std::string_view(s) : symbols::first_word(s);
  // The second lookup catches an index name followed by other words, so "NIFTYBANK FUT" still
  // gives BANKNIFTY.
  if (auto alias = canonical_index_alias(w)) return std::string(*alias);
  return std::string(w);
}

std::optional<unsigned> parse_month_abbrev(std::string_view text) {
  const std::string u = upper_trimmed(text);
  for (std::size_t i = 0; i < kMonths.size(); ++i) {
    if (u == kMonths[i]) return unsigned(i + 1);
  }
  return std::nullopt;
}

std::optional<ist::CivilDate> parse_expiry_date(std::string_view text) {
  const std::string_view trimmed = trim_view(text);
  if (trimmed.empty()) return std::nullopt;
  // Only the first word counts, so a time after the date is ignored: "2025-01-30 14:30:00" reads
  // as 30 January 2025.
  const std::string_view word = symbols::first_word(trimmed);
  if (auto date = parse_date_formats(word)) return date;
  auto value = parse_i64(word);
  if (!value) return std::nullopt;
  std::int64_t secs = *value;
  // Values above ten billion are taken as milliseconds; as seconds they would lie beyond the year
  // 2286. 1738175400000 becomes 1738175400, which is midnight on 30 January 2025 in India.
  if (secs > 10'000'000'000LL) secs /= 1000;
  return india_date_of(secs);
}

std::string format_strike(double strike) {
  // Whole strikes print without a fraction. NaN and the infinities fail this comparison, since
  // infinity minus itself is NaN, and go to the snprintf path.
  if (std::fabs(strike - std::trunc(strike)) < 0.000001) {
    const double r = std::round(strike);
    std::int64_t n = 0;
    if (std::isnan(r)) {
      n = 0;
    } else if (r >= 9223372036854775807.0) {
      n = std::numeric_limits<std::int64_t>::max();
    } else if (r <= -9223372036854775808.0) {
      n = std::numeric_limits<std::int64_t>::min();
    } else {
      n = static_cast<std::int64_t>(r);
    }
    char buf[24];
    const auto res = std::to_chars(buf, buf + sizeof buf, n);
    return std::string(buf, res.ptr);
  }
  // Large enough for the biggest double in "%.2f", which needs 309 digits before the point.
  char buf[400];
  // Two decimals, then trailing zeros and a bare point are removed: 24550.5 prints as "24550.50"
  // and ends as "24550.5". For finite values the point stops the zero removal before it reaches
  // the whole part.
  const int len = std::snprintf(buf, sizeof buf, "%.2f", strike);
  std::string out(buf, len > 0 ? std::size_t(len) : 0);
  while (!out.empty() && out.back() == '0') out.pop_back();
  if (!out.empty() && out.back() == '.') out.pop_back();
  return out;
}

void normalize_instrument_record(InstrumentRecord& record) {
  record.instrument_type = std::string(normalize_instrument_type(record.instrument_type));
  record.exchange = normalize_exchange(record.exchange, record.instrument_type);

  std::optional<ist::CivilDate> date;
  if (record.expiry) {
    // An expiry that cannot be read stays as it was, but `date` remains empty, so the dated ticker
    // branches below are skipped.
    date = parse_expiry_date(*record.expiry);
    if (date) record.expiry = ist::format_date(*date);
  }

  // A view into the record's own string; instrument_type must not be reassigned while it is in
  // use.
  const std::string_view kind = record.instrument_type;
  if (kind == "FUT" && date) {
    record.amibroker_symbol = dated_future_symbol(underlying_symbol(record), *date);
    return;
  }
  // An option needs date, strike and side together. If one is missing, the row takes the plain
  // symbol at the end, as does a future without a date.
  if (kind == "OPT" && date && record.strike) {
    if (auto side = option_side(record)) {
      record.amibroker_symbol =
          option_symbol(underlying_symbol(record), *date, *record.strike, *side);
      return;
    }
  }
  if (kind == "INDEX") {
    auto alias = canonical_index_alias(record.broker_symbol);
    if (!alias) alias = canonical_index_alias(record.name);
    // The old ticker is the last source for an index name, so it has to be read before anything
    // overwrites it.
    if (!alias) alias = canonical_index_alias(record.amibroker_symbol);
    if (alias) {
      record.amibroker_symbol = std::string(*alias);
      return;
    }
  }
  record.amibroker_symbol = strip_exchange_prefix(record.broker_symbol);
}

}  // namespace tarvine
