/*
 * Parses the CSV text of one segment into instrument records and appends them to the caller's
 * rows. parse_aliceblue_contracts maps the header to column positions, then gives the remaining
 * records to parse_indices for INDICES or to parse_segment for other segments. Both drop a record
 * whose "EXCHANGE:token" key is already in seen, so passing one set through several segments lets
 * the earliest record win. Parsing stops once rows holds max_rows entries, with 0 meaning no
 * limit.
 */
#include "core/brokers/aliceblue/contracts.h"

#include <cmath>
#include <optional>

#include <fmt/format.h>

#include "core/base/text.h"
#include "core/brokers/aliceblue/csv_records.h"
#include "core/brokers/aliceblue/numeric_text.h"

namespace tarvine {
namespace {

constexpr std::size_t kAbsent = static_cast<std::size_t>(-1);

enum Column { kExch, kToken, kSymbol, kTradingSymbol, kFormattedName, kGroup, kInstrumentType,
              kOptionType, kExpiry, kStrike, kLotSize, kTickSize, kColumnCount };

// Must stay in the order of Column, whose values index this array.
constexpr std::array<std::string_view, kColumnCount> kColumnNames = {
    "exch", "token", "symbol", "trading symbol", "formatted ins name", "group name",
    "instrument type", "option type", "expiry date", "strike price", "lot size", "tick size"};

// Maps each known column to its position in the header, so a file may reorder, add or leave out
// columns. When a name is repeated, the first position is used.
struct Columns {
  std::array<std::size_t, kColumnCount> at{};

  explicit Columns(const std::vector<std::string>& header) {
    at.fill(kAbsent);
    for (std::size_t c = 0; c < kColumnCount; ++c) {
      for (std::size_t i = 0; i < header.size(); ++i) {
        if (iequals_ascii(trim_view(header[i]), kColumnNames[c])) {
          at[c] = i;
          break;
        }
      }
    }
  }

  // Trimmed; empty when the column or the field is missing.
  std::string field(const std::vector<std::string>& record, Column c) const {
    const std::size_t i = at[c];
    if (i == kAbsent || i >= record.size()) return {};
    return trim(record[i]);
  }
};

std::optional<double> number(std::string_view text) { return aliceblue::parse_decimal(text); }

// Unreadable text and values that round below 1 give 1, so "0.4" gives 1 and "25.0" gives 25. The
// upper cap comes before the cast, since converting a double outside the target's range is
// undefined.
std::uint32_t lot_size_of(std::string_view text) {
  const auto value = number(text);
  if (!value) return 1;
  const double rounded = std::round(*value);
  if (rounded < 1.0) return 1;
  if (rounded > 4294967295.0) return 4294967295u;
  return static_cast<std::uint32_t>(rounded);
}

// Listed keys take a fixed name in place of the file's symbol: "NSE:26009" gives BANKNIFTY. Other
// keys keep the symbol.
std::string index_name(std::string_view key, const std::string& symbol) {
  struct Known {
    std::string_view key;
    std::string_view name;
  };
  static constexpr std::array<Known, 8> known = {{{"BSE:1", "SENSEX"},
                                                  {"BSE:12", "BANKEX"},
                                                  {"NSE:26000", "NIFTY 50"},
                                                  {"NSE:26009", "BANKNIFTY"},
                                                  {"NSE:26037", "FINNIFTY"},
                                                  {"NSE:26074", "MIDCPNIFTY"},
                                                  {"NSE:26017", "INDIA VIX"},
                                                  {"NSE:26014", "NIFTYNXT50"}}};
  for (const auto& k : known) {
    if (k.key == key) return std::string(k.name);
  }
  return symbol;
}

bool listed(std::string_view value, std::initializer_list<std::string_view> list) {
  for (const auto item : list) {
    if (item == value) return true;
  }
  return false;
}

bool full(const std::vector<InstrumentRecord>& rows, std::size_t max_rows) {
  return max_rows != 0 && rows.size() >= max_rows;
}

void parse_indices(aliceblue::CsvRecords& records, const Columns& columns,
                   std::vector<InstrumentRecord>& rows, std::set<std::string>& seen,
                   std::size_t max_rows) {
  bool broken = false;
  while (auto record = records.next(broken)) {
    if (broken) continue;
    const std::string exchange = ascii_upper(columns.field(*record, kExch));
    const std::string symbol = columns.field(*record, kSymbol);
    const std::string token = columns.field(*record, kToken);
    if (exchange.empty() || symbol.empty() || token.empty()) continue;
    std::string key = fmt::format("{}:{}", exchange, token);
    // The insert both tests and records the key, which works here because nothing further down
    // rejects the row.
    if (!seen.insert(key).second) continue;
    InstrumentRecord row;
    row.broker_type = BrokerType::aliceblue;
    row.amibroker_symbol = index_name(key, symbol);
    row.name = row.amibroker_symbol;
    // Moved only after index_name has read the key.
    row.broker_token = std::move(key);
    row.broker_symbol = symbol;
    row.exchange = exchange;
    row.instrument_type = "INDEX";
    row.lot_size = 1;
    row.tick_size = 0.05;
    rows.push_back(std::move(row));
    if (full(rows, max_rows)) return;
  }
}

void parse_segment(std::string_view segment, aliceblue::CsvRecords& records,
                   const Columns& columns, std::vector<InstrumentRecord>& rows,
                   std::set<std::string>& seen, std::size_t max_rows) {
  const bool equity = segment == "NSE" || segment == "BSE";
  bool broken = false;
  while (auto record = records.next(broken)) {
    if (broken) continue;
    std::string exchange = columns.field(*record, kExch);
    // The segment name stands in for a missing exchange, so the key can still be built.
    if (exchange.empty()) exchange = trim(segment);
    exchange = ascii_upper(exchange);
    const std::string token = columns.field(*record, kToken);
    if (exchange.empty() || !aliceblue::all_ascii_digits(token)) continue;
    std::string key = fmt::format("{}:{}", exchange, token);
    // Only a lookup: the key is recorded at the end, when the row is certain to be kept, so a
    // rejected record does not block a later one with the same key.
    if (seen.contains(key)) continue;

    const std::string sym = ascii_upper(columns.field(*record, kSymbol));
    const std::string ts = columns.field(*record, kTradingSymbol);
    const std::string fn = columns.field(*record, kFormattedName);
    const std::string group = ascii_upper(columns.field(*record, kGroup));
    const std::string it = ascii_upper(columns.field(*record, kInstrumentType));
    const std::string ot = ascii_upper(columns.field(*record, kOptionType));

    InstrumentRecord row;
    row.broker_type = BrokerType::aliceblue;
    row.exchange = exchange;
    row.lot_size = lot_size_of(columns.field(*record, kLotSize));
    // A default by exchange, replaced below only by a positive tick size from the file; zero or
    // unreadable text keeps it.
    row.tick_size = (exchange == "CDS" || exchange == "BCD") ? 0.0025 : 0.05;
    if (const auto tick = number(columns.field(*record, kTickSize)); tick && *tick > 0) {
      row.tick_size = *tick;
    }
    if (equity) {
      row.broker_symbol = !ts.empty() ? ts : sym;
      if (row.broker_symbol.empty()) continue;  // not added to the seen set either
      const bool plain_series =
          group.empty() || listed(group, {"EQ", "BE", "BZ", "SM", "ST", "GC", "GB"});
      // With symbol ABC and trading symbol ABC-XX, group EQ gives ABC, while an unlisted group XX
      // gives ABC-XX, so the two series keep different names.
      row.amibroker_symbol = (!sym.empty() && plain_series) ? sym : ascii_upper(row.broker_symbol);
      row.name = !fn.empty() ? fn : sym;
      row.instrument_type = "EQ";
    } else {
      // Either the option type or the instrument type can mark an option; any other record in
      // these segments becomes FUT.
      const bool option = ot == "CE" || ot == "PE" ||
                          listed(it, {"IO", "SO", "OPTIDX", "OPTSTK", "OPTFUT", "OPTCUR", "OPTCOM"});
      row.instrument_type = option ? "OPT" : "FUT";
      const std::string expiry = columns.field(*record, kExpiry);
      // A date starting with 0001-01-01 is treated like an empty one, and the row's expiry is left
      // unset.
      if (!expiry.empty() && !expiry.starts_with("0001-01-01")) row.expiry = expiry;
      if (option) {
        // A strike that is zero, negative or unreadable is left unset, and futures do not get one.
        if (const auto strike = number(columns.field(*record, kStrike)); strike && *strike > 0) {
          row.strike = *strike;
        }
      }
      row.broker_symbol = !ts.empty() ? ts : (!fn.empty() ? fn : sym);
      row.amibroker_symbol = !sym.empty() ? sym : row.broker_symbol;
      // The side is added only when the formatted name does not already end in one: "ABC 100" with
      // CE becomes "ABC 100 CE", while "ABC 100 ce" stays as it is because the test uses the
      // upper-case copy.
      if (option && (ot == "CE" || ot == "PE")) {
        const std::string upper_fn = ascii_upper(fn);
        if (fn.empty()) {
          row.name = fmt::format("{} {}", sym, ot);
        } else if (upper_fn.ends_with(" CE") || upper_fn.ends_with(" PE")) {
          row.name = fn;
        } else {
          row.name = fmt::format("{} {}", fn, ot);
        }
      } else {
        row.name = !fn.empty() ? fn : sym;
      }
    }
    // This copies the key into the set, so it has to come before the move on the next line.
    seen.insert(key);
    row.broker_token = std::move(key);
    rows.push_back(std::move(row));
    if (full(rows, max_rows)) return;
  }
}

}  // namespace

void parse_aliceblue_contracts(std::string_view segment, std::string_view csv_text,
                               std::vector<InstrumentRecord>& rows, std::set<std::string>& seen,
                               std::size_t max_rows) {
  // The loops test the limit only after adding a row, so without this check a list that is already
  // full would grow by one.
  if (full(rows, max_rows)) return;
  // A byte-order mark would hide the first column's name.
  if (csv_text.starts_with("\xEF\xBB\xBF")) csv_text.remove_prefix(3);
  aliceblue::CsvRecords records(csv_text);
  bool broken = false;
  const auto header = records.next(broken);
  // Without a readable header no column can be located, so the segment adds nothing.
  if (!header || broken) return;
  const Columns columns(*header);
  if (segment == "INDICES") {
    parse_indices(records, columns, rows, seen, max_rows);
  } else {
    parse_segment(segment, records, columns, rows, seen, max_rows);
  }
}

}  // namespace tarvine
