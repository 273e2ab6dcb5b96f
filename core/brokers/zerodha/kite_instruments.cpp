/*
 * Turns the instruments CSV into InstrumentRecord rows in one pass. CsvRecords hands out one
 * record at a time; the first becomes a map from column name to position, and later fields are
 * looked up by name, so the order of columns in the dump does not matter. A row that is not UTF-8,
 * lacks a required field, has an unhandled segment or type, or repeats an earlier key is skipped
 * without an error. Unusable optional numbers leave a default in place instead of dropping the
 * row.
 */
#include "core/brokers/zerodha/kite_instruments.h"

#include <charconv>
#include <cmath>
#include <optional>
#include <unordered_set>

#include "core/base/text.h"

namespace tarvine {
namespace {

// Splits CSV text into records: comma separated, fields optionally in double
// quotes ("" inside quotes is one quote, line breaks inside quotes belong to
// the field), records end at "\n" or "\r\n"; blank lines are skipped.
class CsvRecords {
 public:
  // Keeps only a view, so the text must outlive the reader. A leading UTF-8 byte order mark would
  // otherwise become part of the first header name, and that column would not be found.
  explicit CsvRecords(std::string_view text) : text_(text) {
    if (text_.starts_with("\xEF\xBB\xBF")) text_.remove_prefix(3);
  }

  // False at the end of the text.
  bool next(KiteCsvRecord& record) {
    for (;;) {
      if (pos_ >= text_.size()) return false;
      record.clear();
      read_record(record);
      // A blank line reads as one empty field. A line holding just a pair of quotes does too, but
      // quoted_ tells them apart and keeps that one as a record.
      if (record.size() == 1 && record[0].empty() && !quoted_) continue;  // blank line
      return true;
    }
  }

 private:
  // Consumes one record together with its line end. Text that stops inside open quotes ends the
  // field there rather than failing. For example, "a ""b"", c",5 gives the two fields a "b", c and
  // 5.
  void read_record(KiteCsvRecord& record) {
    quoted_ = false;
    std::string field;
    bool in_quotes = false;
    while (pos_ < text_.size()) {
      const char c = text_[pos_++];
      if (in_quotes) {
        if (c != '"') {
          field += c;
        } else if (pos_ < text_.size() && text_[pos_] == '"') {
          field += '"';
          ++pos_;
        } else {
          in_quotes = false;
        }
        continue;
      }
      // A quote opens a quoted part only while the field is still empty; in 5"x it is an ordinary
      // character.
      if (c == '"' && field.empty()) {
        in_quotes = true;
        quoted_ = true;
      } else if (c == ',') {
        record.push_back(std::move(field));
        // A moved-from string has unspecified content, so it is emptied before the next field is
        // collected.
        field.clear();
      } else if (c == '\n') {
        break;
      } else if (c == '\r' && pos_ < text_.size() && text_[pos_] == '\n') {
        ++pos_;
        break;
      } else {
        field += c;
      }
    }
    // The last field has no comma after it and is added here, so "a,b," gives three fields, the
    // last one empty.
    record.push_back(std::move(field));
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  bool quoted_ = false;
};

// Text fields must be UTF-8; a record that is not cannot be read.
bool readable(const KiteCsvRecord& record) {
  for (const auto& f : record) {
    if (!is_valid_utf8(f)) return false;
  }
  return true;
}

// Decimal floating-point text with an optional sign; only finite values
// (an infinite strike or tick size would poison the masters cache).
std::optional<double> parse_number(std::string_view text) {
  // from_chars takes a leading minus but not a plus, so the plus is removed by hand; "+-5" is
  // refused because the rest would otherwise read as -5.
  const bool plus = !text.empty() && text.front() == '+';
  if (plus) text.remove_prefix(1);
  if (text.empty() || (plus && text.front() == '-')) return std::nullopt;
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The end check refuses trailing text such as "12abc"; from_chars also accepts "inf" and "nan",
  // which isfinite filters out.
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

// The result is at least 1: unreadable text, 0.4 and negative values give 1, while 2.5 gives 3.
// The upper limit is tested before the cast because converting an out-of-range double is undefined
// behaviour.
std::uint32_t lot_size_of(std::string_view text) {
  const auto value = parse_number(text);
  if (!value) return 1;
  const double rounded = std::round(*value);  // halves away from zero
  if (rounded < 1.0) return 1;
  if (rounded >= 4294967295.0) return 4294967295u;
  return static_cast<std::uint32_t>(rounded);
}

struct Segment {
  std::string_view exchange;  // empty: row dropped
  bool index = false;
};

// For NSE and BSE the result is a view into the `segment` argument, so that text must stay alive
// while the result is used.
Segment segment_of(std::string_view segment, std::string_view exchange) {
  if (segment == "NSE" || segment == "BSE") return {segment};
  if (segment == "INDICES") {
    if (exchange == "NSE") return {"NSE_INDEX", true};
    if (exchange == "BSE") return {"BSE_INDEX", true};
    return {};
  }
  static constexpr std::pair<std::string_view, std::string_view> kDerivatives[] = {
      {"NFO", "NFO"}, {"BFO", "BFO"}, {"MCX", "MCX"}, {"NCO", "NSE_COM"},
      {"CDS", "CDS"}, {"BCD", "BCD"}};
  for (const auto& [prefix, label] : kDerivatives) {
    // The exact length together with prefix and suffix pins down the whole text: "NFO-FUT" is 3 +
    // 4 characters and matches, "NFOX-FUT" does not.
    if (segment.size() == prefix.size() + 4 && segment.starts_with(prefix) &&
        (segment.ends_with("-FUT") || segment.ends_with("-OPT"))) {
      return {label};
    }
  }
  return {};
}

std::string_view type_of(std::string_view type) {
  for (std::string_view known : {"EQ", "CE", "PE", "FUT"}) {
    if (type == known) return known;
  }
  return {};
}

}  // namespace

std::string kite_csv_field(const KiteCsvHeader& header, const KiteCsvRecord& record,
                           std::string_view column) {
  const auto it = header.find(std::string(column));
  if (it == header.end() || it->second >= record.size()) return {};
  return trim(record[it->second]);
}

std::vector<InstrumentRecord> parse_kite_instruments_csv(std::string_view csv,
                                                         std::size_t max_rows) {
  std::vector<InstrumentRecord> out;
  CsvRecords records(csv);
  KiteCsvRecord record;
  if (!records.next(record) || !readable(record)) return out;
  KiteCsvHeader header;
  for (std::size_t i = 0; i < record.size(); ++i) header[ascii_lower(trim_view(record[i]))] = i;

  std::unordered_set<std::string> seen;
  while (records.next(record)) {
    if (!readable(record)) continue;
    const std::string token = kite_csv_field(header, record, "instrument_token");
    std::string symbol = kite_csv_field(header, record, "tradingsymbol");
    std::string name = kite_csv_field(header, record, "name");
    const std::string exchange = ascii_upper(kite_csv_field(header, record, "exchange"));
    const std::string segment_text = ascii_upper(kite_csv_field(header, record, "segment"));
    const std::string type_text = ascii_upper(kite_csv_field(header, record, "instrument_type"));
    // A header without one of these three columns makes each row fail here, so the result is then
    // empty.
    if (token.empty() || symbol.empty() || exchange.empty()) continue;

    const Segment segment = segment_of(segment_text, exchange);
    if (segment.exchange.empty()) continue;
    const std::string_view type = segment.index ? std::string_view("INDEX") : type_of(type_text);
    if (type.empty()) continue;

    // The key uses the exchange column, not the mapped label: an NSE index row is keyed "NSE:..."
    // although its exchange becomes NSE_INDEX. The key is recorded after the segment and type
    // filters, so a dropped row does not block a later usable one.
    std::string broker_token = exchange + ":" + token;
    if (!seen.insert(broker_token).second) continue;

    InstrumentRecord row;
    row.broker_type = BrokerType::zerodha;
    row.broker_token = std::move(broker_token);
    row.name = name.empty() ? symbol : std::move(name);
    row.broker_symbol = symbol;
    // The symbol is moved last, because the name fallback and broker_symbol above still copy from
    // it.
    row.amibroker_symbol = std::move(symbol);
    row.exchange = std::string(segment.exchange);
    row.instrument_type = std::string(type);
    if (std::string expiry = kite_csv_field(header, record, "expiry"); !expiry.empty()) {
      row.expiry = std::move(expiry);
    }
    if (type == "CE" || type == "PE") {
      if (auto strike = parse_number(kite_csv_field(header, record, "strike")); strike && *strike > 0) {
        row.strike = *strike;
      }
    }
    row.lot_size = lot_size_of(kite_csv_field(header, record, "lot_size"));
    const auto tick = parse_number(kite_csv_field(header, record, "tick_size"));
    row.tick_size = tick && *tick > 0 ? *tick : 0.05;
    out.push_back(std::move(row));
    // The limit counts kept rows, not lines read.
    if (max_rows > 0 && out.size() >= max_rows) break;
  }
  return out;
}

}  // namespace tarvine
