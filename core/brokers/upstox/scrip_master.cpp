/*
 * Turns the entries of an Upstox instrument list into InstrumentRecords. Both parse functions read
 * the entries, from memory or from a stream, and pass them to assemble_upstox_master, which
 * converts them one by one, drops those without a key or with a past or unreadable expiry, and
 * orders the rest as indices, equities, others. The small field readers settle on a default or an
 * absent value where a raw value cannot be used. Expiry is compared with the caller's cutoff, not
 * with the clock.
 */
#include "core/brokers/upstox/scrip_master.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <unordered_set>

#include "core/base/text.h"
#include "core/symbols/normalize.h"

namespace tarvine {
namespace {

// Trimmed; empty counts as absent.
std::optional<std::string> trimmed(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::string out = trim(*text);
  if (out.empty()) return std::nullopt;
  return out;
}

// NaN goes first, because it fails both comparisons and casting it is undefined. The upper limit
// has no exact double and becomes 2^63, so >= catches the first value that no longer fits.
std::int64_t saturating_round(double v) {
  if (std::isnan(v)) return 0;
  const double r = std::round(v);
  if (r >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
  if (r <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(r);
}

// Epoch milliseconds of a numeric expiry.
std::optional<std::int64_t> expiry_millis(const UpstoxRawValue& v) {
  if (const auto* u = std::get_if<std::uint64_t>(&v)) {
    return *u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
               ? std::numeric_limits<std::int64_t>::max()
               : static_cast<std::int64_t>(*u);
  }
  if (const auto* i = std::get_if<std::int64_t>(&v)) return *i;
  if (const auto* d = std::get_if<double>(&v)) return saturating_round(*d);
  return std::nullopt;
}

// None keeps the row without an expiry, Date carries one, and Drop discards the whole row.
enum class ExpiryOutcome { None, Date, Drop };
struct Expiry {
  ExpiryOutcome outcome = ExpiryOutcome::None;
  ist::CivilDate date;
};

Expiry read_expiry(const UpstoxRawValue& v) {
  if (const auto* text = std::get_if<std::string>(&v)) {
    const std::string_view t = trim_view(*text);
    if (t.empty()) return {};
    const auto date = parse_expiry_date(t);
    if (!date) return {ExpiryOutcome::Drop, {}};
    return {ExpiryOutcome::Date, *date};
  }
  const auto millis = expiry_millis(v);
  // A value that is neither text nor number, or a number of zero or less, means no expiry rather
  // than a bad one, so the row is kept.
  if (!millis || *millis <= 0) return {};
  const auto local = ist::to_ist_checked(*millis / 1000);
  if (!local) return {ExpiryOutcome::Drop, {}};
  return {ExpiryOutcome::Date, local->date};
}

// The result is at least 1: an absent or textual value starts there, and zero, negatives and
// fractions below 1 end there. 75.9 becomes 75, and 5000000000 becomes 4294967295.
std::uint32_t read_lot_size(const UpstoxRawValue& v) {
  constexpr auto kMax = std::numeric_limits<std::uint32_t>::max();
  std::uint64_t lot = 1;
  if (const auto* u = std::get_if<std::uint64_t>(&v)) {
    lot = *u;
  } else if (const auto* i = std::get_if<std::int64_t>(&v)) {
    // Cast directly, -1 would turn into a huge unsigned number and saturate at the maximum instead
    // of ending as 1.
    lot = *i < 0 ? 0 : static_cast<std::uint64_t>(*i);
  } else if (const auto* d = std::get_if<double>(&v)) {
    // Cut toward zero; negative and NaN give 0, too large saturates.
    lot = !(*d > 0) ? 0 : *d >= 4294967296.0 ? kMax : static_cast<std::uint64_t>(*d);
  }
  // Sizes beyond 32 bits are not real lots; they saturate rather than wrap.
  const auto out = static_cast<std::uint32_t>(lot > kMax ? kMax : lot);
  return out == 0 ? 1 : out;
}

// A number is passed on as it is; 0.05 stands in where there is none, and text is not parsed.
double read_tick_size(const UpstoxRawValue& v) {
  if (const auto* u = std::get_if<std::uint64_t>(&v)) return static_cast<double>(*u);
  if (const auto* i = std::get_if<std::int64_t>(&v)) return static_cast<double>(*i);
  if (const auto* d = std::get_if<double>(&v)) return *d;
  return 0.05;
}

// from_chars takes no leading plus, so one is removed first. The whole text must be used up:
// "+24500.5" gives 24500.5, "24500 CE" gives nothing.
std::optional<double> parse_decimal(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The variant holds one alternative, so at most one of these tests sets strike. The final check is
// written as !(x > 0) to refuse NaN along with zero and negatives; text can yield NaN or infinity
// as well, since from_chars accepts "nan" and "inf".
std::optional<double> read_strike(const UpstoxRawValue& v) {
  std::optional<double> strike;
  if (const auto* u = std::get_if<std::uint64_t>(&v)) strike = static_cast<double>(*u);
  if (const auto* i = std::get_if<std::int64_t>(&v)) strike = static_cast<double>(*i);
  if (const auto* d = std::get_if<double>(&v)) strike = *d;
  if (const auto* text = std::get_if<std::string>(&v)) strike = parse_decimal(trim_view(*text));
  // An infinite strike is no strike.
  if (!strike || !(*strike > 0) || !std::isfinite(*strike)) return std::nullopt;
  return strike;
}

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

InstrumentRecord index_row(std::string_view token, std::string_view symbol, std::string_view name,
                           std::string_view exchange) {
  InstrumentRecord r;
  r.broker_type = BrokerType::upstox;
  r.broker_token = token;
  r.broker_symbol = symbol;
  r.amibroker_symbol = symbol;
  r.name = name;
  r.exchange = exchange;
  r.instrument_type = "INDEX";
  r.lot_size = 1;
  r.tick_size = 0.05;
  return r;
}

}  // namespace

std::optional<InstrumentRecord> upstox_row_to_instrument(RawUpstoxInstrument entry,
                                                         const ist::CivilDate& cutoff) {
  auto token = trimmed(entry.instrument_key);
  if (!token) return std::nullopt;
  const Expiry expiry = read_expiry(entry.expiry);
  if (expiry.outcome == ExpiryOutcome::Drop) return std::nullopt;
  // Strictly before: a contract that expires on the cutoff day itself stays in.
  if (expiry.outcome == ExpiryOutcome::Date && expiry.date < cutoff) return std::nullopt;

  InstrumentRecord r;
  r.broker_type = BrokerType::upstox;
  // token is moved from here, so the fallbacks below read r.broker_token. They form a chain that
  // needs this order: with neither symbol nor name given, the key stands for both.
  r.broker_token = std::move(*token);
  if (expiry.outcome == ExpiryOutcome::Date) r.expiry = ist::format_date(expiry.date);
  r.broker_symbol = trimmed(entry.trading_symbol).value_or(r.broker_token);
  r.amibroker_symbol = r.broker_symbol;
  r.name = trimmed(entry.name).value_or(r.broker_symbol);
  r.exchange = trimmed(entry.segment).value_or("NSE_EQ");
  r.instrument_type = trimmed(entry.instrument_type).value_or("EQ");
  r.lot_size = read_lot_size(entry.lot_size);
  r.tick_size = read_tick_size(entry.tick_size);
  r.strike = read_strike(entry.strike_price);
  return r;
}

// The keys are the same five that resolve_upstox_instrument_key returns for its index aliases, so
// a key changed in one place must be changed in the other.
std::vector<InstrumentRecord> upstox_index_table() {
  return {
      index_row("NSE_INDEX|Nifty 50", "NIFTY", "Nifty 50", "NSE_INDEX"),
      index_row("NSE_INDEX|Nifty Bank", "BANKNIFTY", "Nifty Bank", "NSE_INDEX"),
      index_row("NSE_INDEX|Nifty Fin Service", "FINNIFTY", "Nifty Fin Service", "NSE_INDEX"),
      index_row("NSE_INDEX|India VIX", "INDIA VIX", "India VIX", "NSE_INDEX"),
      index_row("BSE_INDEX|SENSEX", "SENSEX", "SENSEX", "BSE_INDEX"),
  };
}

Result<std::vector<InstrumentRecord>> assemble_upstox_master(std::vector<RawUpstoxInstrument> entries,
                                                             std::size_t max_rows,
                                                             const ist::CivilDate& cutoff) {
  std::vector<InstrumentRecord> indices;
  std::vector<InstrumentRecord> equities;
  std::vector<InstrumentRecord> others;
  std::unordered_set<std::string> index_keys;
  for (auto& entry : entries) {
    auto row = upstox_row_to_instrument(std::move(entry), cutoff);
    if (!row) continue;
    // The index test comes first, so a row typed INDEX is an index whatever its segment. Otherwise
    // a row without a segment carries the default NSE_EQ and lands among the equities.
    if (ends_with(row->exchange, "_INDEX") || row->instrument_type == "INDEX") {
      index_keys.insert(row->broker_token);
      indices.push_back(std::move(*row));
    } else if (ends_with(row->exchange, "_EQ")) {
      equities.push_back(std::move(*row));
    } else {
      others.push_back(std::move(*row));
    }
  }
  // Taken before the clear; entries that were moved from still count. The raw entries are then
  // released before the output is reserved.
  const std::size_t raw_count = entries.size();
  entries.clear();
  entries.shrink_to_fit();
  // Tested before the built-in indices are added; afterwards a file without one usable row would
  // pass as a master of five.
  if (indices.empty() && equities.empty() && others.empty()) {
    return fail("Upstox Scrip Master contained 0 active instruments");
  }
  for (auto& fixed : upstox_index_table()) {
    // The file's own row wins over the built-in one. Keys repeated within the file are not
    // removed.
    if (!index_keys.contains(fixed.broker_token)) indices.push_back(std::move(fixed));
  }
  std::vector<InstrumentRecord> out;
  // A max_rows of 0 means no limit. The built-in rows can push the sum past raw_count: a file of
  // two equities gives 2 against 7.
  out.reserve(max_rows != 0 ? max_rows : std::max(raw_count, indices.size() + equities.size() + others.size()));
  // This order decides what a limit cuts: with max_rows 10, 5 indices and 8 equities, the result
  // is the 5 indices, 5 equities and none of the others.
  for (auto* list : {&indices, &equities, &others}) {
    for (auto& row : *list) {
      if (max_rows != 0 && out.size() == max_rows) return out;
      out.push_back(std::move(row));
    }
    list->clear();
    list->shrink_to_fit();
  }
  return out;
}

Result<std::vector<InstrumentRecord>> parse_upstox_scrip_master_bytes(std::string_view body,
                                                                      std::size_t max_rows,
                                                                      const ist::CivilDate& cutoff) {
  // Standard exceptions, such as running out of memory while the lists grow, become a failed
  // Result here instead of reaching the caller.
  try {
    auto entries = read_upstox_master_entries(body);
    if (!entries) return std::move(entries).take_error();
    return assemble_upstox_master(std::move(*entries), max_rows, cutoff);
  } catch (const std::exception& e) {
    return fail(e.what());
  }
}

Result<std::vector<InstrumentRecord>> parse_upstox_scrip_master(std::istream& file,
                                                                std::size_t max_rows,
                                                                const ist::CivilDate& cutoff) {
  try {
    auto entries = read_upstox_master_entries(file);
    if (!entries) return std::move(entries).take_error();
    return assemble_upstox_master(std::move(*entries), max_rows, cutoff);
  } catch (const std::exception& e) {
    return fail(e.what());
  }
}

}  // namespace tarvine
