/*
 * Builds the tickers for futures, options and continuous contracts, and works back from broker
 * symbols or typed text to the parts they need. Record normalisation calls underlying_symbol and
 * option_side to get the base and side, then passes them to the builders. Typed and watchlist text
 * goes through normalize_amibroker_symbol, which recognises spelled contracts and uses the same
 * builders. The builders run the base through canonical_base_symbol, so differently spelled index
 * names end in the same ticker. No state is kept between calls.
 */
#include "core/symbols/ticker_naming.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <limits>
#include <vector>

#include "core/base/text.h"
#include "core/symbols/normalize.h"
#include "core/symbols/words.h"

namespace tarvine {
namespace {

using namespace std::string_view_literals;

constexpr std::array kMonths = {"JAN"sv, "FEB"sv, "MAR"sv, "APR"sv, "MAY"sv, "JUN"sv,
                                "JUL"sv, "AUG"sv, "SEP"sv, "OCT"sv, "NOV"sv, "DEC"sv};

// Each entry ends in a colon, so no two can match the same text and their order is free.
// underlying_symbol removes at most one.
constexpr std::array kUnderlyingPrefixes = {
    "NSE:"sv,    "BSE:"sv,    "MCX:"sv,    "NFO:"sv,    "BFO:"sv,    "CDS:"sv,    "BCD:"sv,
    "NSE_CM:"sv, "BSE_CM:"sv, "NSE_FO:"sv, "BSE_FO:"sv, "MCX_FO:"sv, "CDE_FO:"sv, "NSE_COM:"sv,
};

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_upper_alpha(char c) { return c >= 'A' && c <= 'Z'; }
bool is_alpha(char c) { return is_upper_alpha(c) || (c >= 'a' && c <= 'z'); }
bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
bool ends_with(std::string_view s, std::string_view p) {
  return s.size() >= p.size() && s.substr(s.size() - p.size()) == p;
}

void append_two_digits(std::string& out, unsigned v) {
  out.push_back(char('0' + (v / 10) % 10));
  out.push_back(char('0' + v % 10));
}

// The remainder of a negative year is negative in C++, so 100 is added and the remainder taken
// again: -1 gives 99.
unsigned year_mod_100(int year) { return unsigned(((year % 100) + 100) % 100); }

// A month outside 1..12 yields empty text instead of an index outside the table.
std::string_view month_code(unsigned month) {
  return month >= 1 && month <= 12 ? kMonths[month - 1] : ""sv;
}

// DD MON YY.
void append_day_code(std::string& out, const ist::CivilDate& d) {
  append_two_digits(out, d.day);
  out += month_code(d.month);
  append_two_digits(out, year_mod_100(d.year));
}

bool is_month_at(std::string_view s, std::size_t p) {
  if (p + 3 > s.size()) return false;
  if (!is_alpha(s[p]) || !is_alpha(s[p + 1]) || !is_alpha(s[p + 2])) return false;
  return parse_month_abbrev(s.substr(p, 3)).has_value();
}

// A length of zero succeeds when `p` is within the text, so callers that need at least one digit
// must check for that themselves.
bool digits_at(std::string_view s, std::size_t p, std::size_t n) {
  if (p + n > s.size()) return false;
  for (std::size_t i = 0; i < n; ++i) {
    if (!is_digit(s[p + i])) return false;
  }
  return true;
}

// Whether an expiry code starts at `p` (day-month-year, year-month, or the
// weekly year-month-day form).
bool expiry_code_at(std::string_view s, std::size_t p, bool ends_in_side) {
  if (!digits_at(s, p, 2)) return false;
  // Only the starting position matters to the caller, not which form matched. In
  // "NIFTY25JAN24500CE" the text after the base passes as day 25, year 24 and strike "500CE"; the
  // base is still cut correctly before "25".
  if (is_month_at(s, p + 2)) {
    if (digits_at(s, p + 5, 2)) {
      const std::string_view r = s.substr(p + 7);
      if (r.empty() || r == "FUT" || (r.size() >= 2 && ends_in_side)) return true;
    }
    // Reached when no day-month-year reading fits: "25JANFUT", or a one-digit strike such as
    // "25JAN5CE".
    const std::string_view r = s.substr(p + 5);
    if (r == "FUT") return true;
    if (!r.empty() && is_digit(r[0]) && r.size() >= 2 && ends_in_side) return true;
  }
  if (p + 2 < s.size()) {
    const char m = s[p + 2];
    // The month is a single character here, 1-9 or O, N, D. "2513024500CE" splits into year 25,
    // month 1, day 30 and the rest "24500CE", which must start with a digit.
    const bool month_char = (m >= '1' && m <= '9') || m == 'O' || m == 'N' || m == 'D';
    if (month_char && digits_at(s, p + 3, 2)) {
      const std::string_view r = s.substr(p + 5);
      if (r.size() >= 3 && is_digit(r[0]) && ends_in_side) return true;
    }
  }
  return false;
}

// DhanHQ spells contracts with dashes ('NIFTY-JAN2030-FUT', 'CRUDEOIL-17JAN2025-FUT',
// 'NIFTY-JAN2030-24000-CE'); `r` is what follows the dash after the base: an
// optional day, the month, a four-digit year, then "-FUT" or "-" strike "-CE"/"-PE".
bool is_strike_text(std::string_view t) {
  const std::size_t dot = t.find('.');
  const std::string_view whole = t.substr(0, dot);
  // "24000" and "82.5" pass; ".5" and "82." fail because both sides of a point need digits.
  if (whole.empty() || !digits_at(whole, 0, whole.size())) return false;
  if (dot == std::string_view::npos) return true;
  const std::string_view fraction = t.substr(dot + 1);
  return !fraction.empty() && digits_at(fraction, 0, fraction.size());
}

// For "17JAN2025-FUT" two day digits are skipped and the tail is "-FUT". For "JAN2030-24000-CE"
// none are skipped, and "24000" is left for is_strike_text.
bool dashed_contract_code(std::string_view r) {
  std::size_t i = 0;
  while (i < 2 && i < r.size() && is_digit(r[i])) ++i;
  if (!is_month_at(r, i) || !digits_at(r, i + 3, 4)) return false;
  std::string_view tail = r.substr(i + 7);
  if (tail == "-FUT") return true;
  if (tail.empty() || tail[0] != '-') return false;
  tail.remove_prefix(1);
  if (!ends_with(tail, "-CE") && !ends_with(tail, "-PE")) return false;
  return is_strike_text(tail.substr(0, tail.size() - 3));
}

bool has_side(std::string_view upper, std::string_view side) {
  // " CE " and friends: the side spelled as a word inside the text.
  const char word[4] = {' ', side[0], side[1], ' '};
  return ends_with(upper, side) || upper.find(std::string_view(word, 4)) != std::string_view::npos;
}

// "CE" is tested first and wins if both appear. An ordinary name that happens to end in these
// letters also matches, so the answer means something only for a record already known to be an
// option.
std::optional<std::string_view> side_of(std::string_view text) {
  const std::string upper = ascii_upper(text);
  if (has_side(upper, "CE")) return "CE"sv;
  if (has_side(upper, "PE")) return "PE"sv;
  return std::nullopt;
}

// A floating-point word, with the optional '+' that from_chars does not take.
std::optional<double> parse_float(std::string_view w) {
  if (!w.empty() && w[0] == '+') {
    w.remove_prefix(1);
    // from_chars accepts a minus sign itself, so without this check "+-5" would read as -5.
    if (!w.empty() && w[0] == '-') return std::nullopt;
  }
  if (w.empty()) return std::nullopt;
  double v = 0;
  const auto res = std::from_chars(w.data(), w.data() + w.size(), v);
  // The parse must consume the whole word; "24500X" is rejected, not read as 24500.
  if (res.ec != std::errc() || res.ptr != w.data() + w.size()) return std::nullopt;
  return v;
}

std::optional<std::uint32_t> parse_u32(std::string_view w) {
  if (!w.empty() && w[0] == '+') w.remove_prefix(1);
  if (w.empty() || !is_digit(w[0])) return std::nullopt;
  std::uint32_t v = 0;
  const auto res = std::from_chars(w.data(), w.data() + w.size(), v);
  if (res.ec != std::errc() || res.ptr != w.data() + w.size()) return std::nullopt;
  return v;
}

std::optional<std::int32_t> parse_i32(std::string_view w) {
  bool negative = false;
  if (!w.empty() && (w[0] == '+' || w[0] == '-')) {
    negative = w[0] == '-';
    w.remove_prefix(1);
  }
  if (w.empty() || !is_digit(w[0])) return std::nullopt;
  // Parsed in 64 bits because the magnitude of the smallest int32 does not fit in an int32; the
  // range is checked after the sign is applied.
  std::int64_t v = 0;
  const auto res = std::from_chars(w.data(), w.data() + w.size(), v);
  if (res.ec != std::errc() || res.ptr != w.data() + w.size()) return std::nullopt;
  if (negative) v = -v;
  if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max())
    return std::nullopt;
  return std::int32_t(v);
}

// Day, month and year words of a spelled contract; the year 0..99 means 20xx.
std::optional<ist::CivilDate> spelled_date(std::string_view day, std::string_view month,
                                           std::string_view year) {
  const auto d = parse_u32(day);
  const auto m = parse_month_abbrev(month);
  auto y = parse_i32(year);
  if (!d || !m || !y) return std::nullopt;
  if (*y >= 0 && *y <= 99) *y += 2000;
  if (*d > 31) return std::nullopt;
  const ist::CivilDate date{*y, *m, unsigned(*d)};
  if (!ist::is_valid_date(date)) return std::nullopt;
  return date;
}

}  // namespace

// Uses only the year and month of `expiry`: NIFTY with 30 January 2025 gives "NIFTY25JANFUT".
std::string monthly_future_symbol(std::string_view base, const ist::CivilDate& expiry) {
  std::string out = canonical_base_symbol(base);
  append_two_digits(out, year_mod_100(expiry.year));
  out += month_code(expiry.month);
  out += "FUT";
  return out;
}

// Includes the day, so the same NIFTY expiry gives "NIFTY30JAN25FUT" and contracts within one
// month stay distinct.
std::string dated_future_symbol(std::string_view base, const ist::CivilDate& expiry) {
  std::string out = canonical_base_symbol(base);
  append_day_code(out, expiry);
  out += "FUT";
  return out;
}

std::string option_symbol(std::string_view base, const ist::CivilDate& expiry, double strike,
                          std::string_view side) {
  std::string out = canonical_base_symbol(base);
  append_day_code(out, expiry);
  out += format_strike(strike);
  const std::string_view s = trim_view(side);
  // Anything other than "PE" is written as "CE", so the caller must have settled the side
  // beforehand. A 24500 call on that expiry gives "NIFTY30JAN2524500CE".
  out += (s.size() == 2 && iequals_ascii(s, "PE")) ? "PE" : "CE";
  return out;
}

// An existing "-I" is not removed here; the caller strips it first, or the ticker would end in
// "-I-I".
std::string continuous_symbol(std::string_view base) {
  std::string out = canonical_base_symbol(base);
  out += "-I";
  return out;
}

// Tries the most specific shapes first: spaced text, dashed contracts, compact expiry codes, a
// "FUT" ending, then the leading letters, and finally the record's name. Later steps are looser
// and would cut dated symbols in the wrong place if they ran earlier.
std::string underlying_symbol(const InstrumentRecord& record) {
  const std::string upper = ascii_upper(trim_view(record.broker_symbol));
  std::string_view s = upper;
  for (const auto prefix : kUnderlyingPrefixes) {
    if (starts_with(s, prefix)) {
      s.remove_prefix(prefix.size());
      break;
    }
  }
  if (s.find(' ') != std::string_view::npos) {
    return canonical_base_symbol(symbols::first_word(s));
  }
  // Only DhanHQ uses the dashed form; no other broker's symbol has it, so
  // their tickers come out as before.
  for (std::size_t p = s.find('-', 1); p != std::string_view::npos; p = s.find('-', p + 1)) {
    // Each dash is tried because the base may contain one: in "AB-CD-JAN2030-FUT" the first dash
    // fails and the second gives "AB-CD".
    if (dashed_contract_code(s.substr(p + 1))) return canonical_base_symbol(s.substr(0, p));
  }
  const bool ends_in_side = ends_with(s, "CE") || ends_with(s, "PE");
  // Starts at 1 so that the base is not empty, and takes the leftmost code that fits. In
  // "NIFTYNXT5025JANFUT" the tries at "50" and "02" fail, so the digits of NIFTYNXT50 stay in the
  // base.
  for (std::size_t p = 1; p < s.size(); ++p) {
    if (is_digit(s[p]) && expiry_code_at(s, p, ends_in_side)) {
      return canonical_base_symbol(s.substr(0, p));
    }
  }
  // Tested before plain "FUT", which would leave a trailing dash on the base.
  if (ends_with(s, "-FUT")) {
    // A bare '-FUT' is no contract of anything: it goes to the letter run.
    if (s.size() > 4) return canonical_base_symbol(s.substr(0, s.size() - 4));
  } else if (ends_with(s, "FUT") && s.size() > 3) {
    return canonical_base_symbol(s.substr(0, s.size() - 3));
  }
  std::size_t n = 0;
  while (n < s.size() && (is_upper_alpha(s[n]) || s[n] == '&' || s[n] == '-')) ++n;
  // A symbol that is empty or starts with a digit offers no letters, so the name supplies the
  // base.
  if (n == 0) return canonical_base_symbol(record.name);
  std::string_view letters = s.substr(0, n);
  while (!letters.empty() && letters.back() == '-') letters.remove_suffix(1);
  return canonical_base_symbol(letters);
}

std::optional<std::string_view> option_side(const InstrumentRecord& record) {
  if (auto side = side_of(record.broker_symbol)) return side;
  return side_of(record.name);
}

std::string normalize_amibroker_symbol(std::string_view symbol) {
  const std::string_view t = trim_view(symbol);
  if (t.empty()) return {};
  const std::string u = ascii_upper(t);

  // Handled before the index lookup and the word patterns. Repeated endings are removed and one is
  // put back: "NIFTY 50-I" becomes "NIFTY-I".
  if (u.size() >= 2 && ends_with(u, "-I")) {
    std::string_view rest = u;
    while (ends_with(rest, "-I")) rest.remove_suffix(2);
    return continuous_symbol(trim_view(rest));
  }
  if (auto alias = canonical_index_alias(u)) return std::string(*alias);

  // The words are views into `u`, which must stay alive and unchanged while they are used.
  const std::vector<std::string_view> words = symbols::split_words(u);
  // "NIFTY 24500 CE 30 JAN 25" becomes "NIFTY30JAN2524500CE". A bad strike or date falls through
  // to the plain symbol clean-up at the end.
  if (words.size() == 6 && (words[2] == "CE" || words[2] == "PE")) {
    const auto strike = parse_float(words[1]);
    const auto date = spelled_date(words[3], words[4], words[5]);
    if (strike && date) return option_symbol(words[0], *date, *strike, words[2]);
  }
  // "NIFTY FUT 30 JAN 25" becomes "NIFTY30JAN25FUT".
  if (words.size() == 5 && words[1] == "FUT") {
    if (auto date = spelled_date(words[2], words[3], words[4])) {
      return dated_future_symbol(words[0], *date);
    }
  }
  return strip_exchange_prefix(u);
}

void normalize_watchlist_symbol(WatchlistSymbol& row) {
  row.instrument_type = std::string(normalize_instrument_type(row.instrument_type));
  // A known index loses its continuous suffix here, so an INDEX row "NIFTY-I" becomes "NIFTY". The
  // general path below would keep the suffix and turn the row into a future.
  if (row.instrument_type == "INDEX") {
    std::string_view t = trim_view(row.amibroker_symbol);
    while (ends_with(t, "-I")) t.remove_suffix(2);
    if (auto alias = canonical_index_alias(t)) {
      row.amibroker_symbol = std::string(*alias);
      return;
    }
  }
  std::string n = normalize_amibroker_symbol(row.amibroker_symbol);
  // An empty result leaves the row's own text in place.
  if (!n.empty()) row.amibroker_symbol = std::move(n);
  // Checked on the normalised ticker and overrides the stored kind: a row "ABC-I" marked "EQ" ends
  // as "FUT".
  if (row.amibroker_symbol.size() >= 2 && ends_with(row.amibroker_symbol, "-I")) {
    row.instrument_type = "FUT";
  }
}

}  // namespace tarvine
