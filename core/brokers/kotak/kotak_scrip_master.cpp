/*
 * Turns the text of a scrip-master CSV file into instrument records. append_kotak_master_rows
 * drives for_each_csv_row with a callback that takes the first row as headers and hands later rows
 * to parse_kotak_scrip_master, which looks its columns up by name. The callback's return value
 * carries the row limit back to the CSV reader and stops it. Number, expiry and strike helpers
 * turn unreadable text into a default or an empty optional, so a bad cell does not cost the whole
 * row.
 */
#include "core/brokers/kotak/kotak_scrip_master.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>

#include <fmt/format.h>

#include "core/base/ist.h"
#include "core/base/text.h"
#include "core/brokers/kotak/kotak_scrip.h"

namespace tarvine {
namespace {

constexpr std::array<KotakSegmentFile, 7> kSegmentFiles = {{
    {"nse_cm", "transformed-v1/nse_cm-v1.csv", "NSE"},
    {"bse_cm", "transformed-v1/bse_cm-v1.csv", "BSE"},
    {"nse_fo", "transformed/nse_fo.csv", "NFO"},
    {"bse_fo", "transformed/bse_fo.csv", "BFO"},
    {"mcx_fo", "transformed/mcx_fo.csv", "MCX"},
    {"cde_fo", "transformed/cde_fo.csv", "CDS"},
    {"nse_com", "transformed/nse_com.csv", "NSE_COM"},
}};

// Expiry seconds of these segments count from 1980-01-01 (India time).
constexpr std::int64_t kEpoch1980Offset = 315'511'200;

// Two kinds of absence are kept apart: no such header gives nullopt, while a row too short to
// reach the column gives an empty string. Names compare exactly, and the first of two equal
// headers wins.
std::optional<std::string> column(std::span<const std::string> headers,
                                  std::span<const std::string> row, std::string_view name) {
  for (std::size_t i = 0; i < headers.size(); ++i) {
    if (headers[i] == name) return i < row.size() ? trim(row[i]) : std::string();
  }
  return std::nullopt;
}

std::string column_or_empty(std::span<const std::string> headers, std::span<const std::string> row,
                            std::string_view name) {
  return column(headers, row, name).value_or(std::string());
}

// A finite decimal number, the whole text (an optional leading "+").
std::optional<double> parse_number(std::string_view text) {
  // from_chars accepts a leading minus but not a plus, so the plus is removed here. Without the
  // second test "+-5" would then pass as -5.
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (!text.empty() && text.front() == '-') return std::nullopt;
  }
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first character it cannot use, so "12abc" is refused by the end test.
  // It also reads "inf" and "nan", which the finite test refuses.
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

// Same sign rule as parse_number, but "1.5" fails at the point, and a value beyond 64 bits fails
// through the error code.
std::optional<std::int64_t> parse_integer(std::string_view text) {
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (!text.empty() && text.front() == '-') return std::nullopt;
  }
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The result is at least 1: unreadable text, zero and negatives all give 1, and "2.5" rounds to 3.
// The upper clamp must come before the cast, since converting an out-of-range double to an integer
// is undefined.
std::uint32_t lot_size_of(std::string_view text) {
  const auto value = parse_number(text);
  if (!value) return 1;
  const double rounded = std::round(*value);
  if (rounded < 1) return 1;
  if (rounded > 4'294'967'295.0) return 4'294'967'295u;
  return static_cast<std::uint32_t>(rounded);
}

// Either column is enough to make the row an option. Both texts must arrive in upper case, as the
// caller prepares them.
bool is_option(std::string_view option_type, std::string_view inst_type) {
  if (option_type == "CE" || option_type == "PE") return true;
  for (std::string_view t : {"IO", "SO", "OPTIDX", "OPTSTK", "OPTFUT", "OPTCUR", "OPTCOM"}) {
    if (inst_type == t) return true;
  }
  return false;
}

std::optional<std::string> expiry_of(std::string_view segment, std::string_view text) {
  auto value = parse_integer(text);
  if (!value || *value <= 0) return std::nullopt;
  std::int64_t secs = *value;
  if (segment == "nse_fo" || segment == "cde_fo" || segment == "nse_com") {
    // Tested before the addition, because signed overflow is undefined. Segments outside this
    // branch have their seconds used as they are.
    if (secs > std::numeric_limits<std::int64_t>::max() - kEpoch1980Offset) return std::nullopt;
    secs += kEpoch1980Offset;
  }
  if (!ist::in_calendar_range(secs)) return std::nullopt;
  return ist::format_date(secs);
}

// Raw strikes are scaled integers. In nse_fo 2500000 becomes 25000, and in cde_fo 835000000
// becomes 83.5.
double strike_divisor(std::string_view segment) {
  if (segment == "cde_fo") return 10'000'000.0;
  if (segment == "nse_com") return 10'000.0;
  return 100.0;
}

}  // namespace

std::span<const KotakSegmentFile> kotak_segment_files() { return kSegmentFiles; }

std::optional<InstrumentRecord> parse_kotak_scrip_master(std::string_view segment,
                                                         std::string_view exchange,
                                                         std::span<const std::string> headers,
                                                         std::span<const std::string> row) {
  const std::string token = column_or_empty(headers, row, "pSymbol");
  if (token.empty()) return std::nullopt;
  const auto col = [&](std::string_view name) { return column_or_empty(headers, row, name); };
  const std::string trading_symbol = col("pTrdSymbol");
  const std::string name = ascii_upper(col("pSymbolName"));
  const std::string group = ascii_upper(col("pGroup"));
  const std::string inst_type = ascii_upper(col("pInstType"));
  const std::string option_type = ascii_upper(col("pOptionType"));

  InstrumentRecord record;
  record.broker_type = BrokerType::kotak;
  record.broker_token = fmt::format("{}:{}", segment, token);
  // A row without a trading symbol falls back to its name, which is upper-cased; a trading symbol
  // keeps its own case.
  record.broker_symbol = trading_symbol.empty() ? name : trading_symbol;
  record.amibroker_symbol = record.broker_symbol;
  record.name = name;
  record.lot_size = lot_size_of(col("lLotSize"));

  const bool currency = segment == "cde_fo";
  const double price_divisor = currency ? 10'000'000.0 : 100.0;
  const auto tick = parse_number(col("dTickSize"));
  const bool has_tick = tick && *tick > 0;
  // A raw tick of 5 in nse_cm gives 0.05, and 25000 in cde_fo gives 0.0025. An absent, unreadable
  // or non-positive tick takes the default, and has_tick remembers that for the index test below.
  record.tick_size = has_tick ? *tick / price_divisor : (currency ? 0.0025 : 0.05);

  if (segment == "nse_cm" || segment == "bse_cm") {
    // A cash row counts as an index by its known token, or when group, instrument type and usable
    // tick are all absent. The index branch then overwrites the tick and lot size set above.
    const bool index = is_kotak_index_token(segment, token) ||
                       (group.empty() && inst_type.empty() && !has_tick);
    if (index) {
      record.exchange = segment == "nse_cm" ? "NSE_INDEX" : "BSE_INDEX";
      record.instrument_type = "INDEX";
      record.tick_size = 0.05;
      record.lot_size = 1;
    } else {
      record.exchange = std::string(exchange);
      record.instrument_type = "EQ";
    }
    return record;
  }

  record.exchange = std::string(exchange);
  const bool option = is_option(option_type, inst_type);
  record.instrument_type = option ? "OPT" : "FUT";
  record.expiry = expiry_of(segment, col("lExpiryDate"));
  if (option) {
    // The header is looked up with a trailing semicolon first, then without. The second lookup
    // also runs when the first column exists but holds no number.
    auto strike = parse_number(col("dStrikePrice;"));
    if (!strike) strike = parse_number(col("dStrikePrice"));
    if (strike && *strike > 0) {
      // Rounding to six decimals removes the noise of binary division. A strike of zero or below
      // leaves the field unset.
      record.strike = std::round(*strike / strike_divisor(segment) * 1'000'000.0) / 1'000'000.0;
    }
  }
  return record;
}

// Walks the text one character at a time, with `quoted` as the state. The same vector is reused
// for each row and cleared after the callback, so a callback must copy or move what it wants to
// keep.
void for_each_csv_row(std::string_view text,
                      const std::function<bool(std::vector<std::string>&)>& on_row) {
  std::vector<std::string> fields;
  std::string field;
  bool quoted = false;
  bool any = false;  // the current line holds something
  bool go_on = true;
  const auto end_row = [&] {
    // A comma sets `any` as well, so "a," gives two fields, the second empty, and a line holding
    // just "" still gives a row.
    if (any || !fields.empty()) {
      fields.push_back(std::move(field));
      go_on = on_row(fields);
    }
    fields.clear();
    field.clear();
    any = false;
  };
  for (std::size_t i = 0; i < text.size() && go_on; ++i) {
    const char c = text[i];
    if (quoted) {
      if (c == '"') {
        // Inside quotes a doubled quote stands for one, so "a""b" reads as a"b. The extra step
        // skips the second quote, which would otherwise close the field.
        if (i + 1 < text.size() && text[i + 1] == '"') {
          field += '"';
          ++i;
        } else {
          quoted = false;
        }
      } else {
        field += c;
      }
      continue;
    }
    switch (c) {
      case '"': quoted = true; any = true; break;
      case ',': fields.push_back(std::move(field)); field.clear(); any = true; break;
      case '\r':
        // The CR of a CR LF pair is left to the LF, so the pair ends one row. A lone CR ends a row
        // by itself.
        if (i + 1 < text.size() && text[i + 1] == '\n') break;
        end_row();
        break;
      case '\n': end_row(); break;
      default: field += c; any = true; break;
    }
  }
  // Delivers a last line that has no line end. The flag prevents another call after the callback
  // has asked to stop.
  if (go_on) end_row();
}

std::vector<std::vector<std::string>> split_csv(std::string_view text) {
  std::vector<std::vector<std::string>> rows;
  for_each_csv_row(text, [&](std::vector<std::string>& row) {
    rows.push_back(row);
    return true;
  });
  return rows;
}

bool append_kotak_master_rows(const KotakSegmentFile& file, std::string_view body,
                              std::vector<InstrumentRecord>& out, std::size_t max_rows) {
  // Left in place, these bytes would be read as part of the first header name, and column()
  // compares names exactly.
  if (body.substr(0, 3) == "\xEF\xBB\xBF") body.remove_prefix(3);  // a UTF-8 byte-order mark
  std::vector<std::string> headers;
  bool have_headers = false;
  bool room = true;
  for_each_csv_row(body, [&](std::vector<std::string>& row) {
    if (!have_headers) {
      for (const auto& h : row) headers.push_back(trim(h));
      have_headers = true;
      return true;
    }
    auto record = parse_kotak_scrip_master(file.segment, file.exchange, headers, row);
    if (!record) return true;
    out.push_back(std::move(*record));
    // Counts what `out` held before this call too, so one limit can span several files. The test
    // follows the push, so with max_rows 2 and an empty `out` the second record is kept and
    // reading stops there.
    room = max_rows == 0 || out.size() < max_rows;
    return room;
  });
  return room;
}

}  // namespace tarvine
