/*
 * Builds InstrumentRecord rows from the scrip-master CSV as its text arrives in chunks. feed hands
 * the text to the CSV reader, which calls on_record with the records it finds; the first goes to
 * on_header, which locates the columns by name, and later ones to on_row, which filters and
 * converts them. A false return from on_record stops the reader, and done reports that state.
 * finish must come last: it lets the reader deliver what is still pending, then yields the rows or
 * an error. The two free functions run this sequence over a whole text or a stream.
 */
#include "core/brokers/dhan/scrip_master_csv.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>

#include <fmt/format.h>
#include <simdjson.h>

#include "core/base/text.h"
#include "core/brokers/dhan/instrument.h"

namespace tarvine {
namespace {

// Marks a column that the header does not have; on_row reads such a column as empty text.
constexpr std::size_t npos = static_cast<std::size_t>(-1);

bool valid_utf8(std::string_view s) { return simdjson::validate_utf8(s.data(), s.size()); }

bool all_ascii_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A finite decimal number, the whole (trimmed) text; a leading "+" is allowed.
std::optional<double> read_decimal(std::string_view field) {
  std::string_view s = trim_view(field);
  // from_chars does not accept a leading plus, so it is removed here. A second sign is refused,
  // otherwise "+-5" would be read as -5.
  if (!s.empty() && s.front() == '+') {
    s.remove_prefix(1);
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) return std::nullopt;
  }
  if (s.empty()) return std::nullopt;
  double value = 0.0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  // Text left after the number, as in "12abc", makes the whole field unreadable. from_chars also
  // accepts "inf" and "nan", which the finite check turns away.
  if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

// `code` becomes the prefix of the broker token and `exchange` goes into the record. The views
// point at string literals, so they stay valid after map_segment returns.
struct Segment {
  std::string_view code;
  std::string_view exchange;
  bool derivative;  // OPT or FUT by option type; else `kind`
  std::string_view kind;
};

// Expects upper-case texts. An MCX row is accepted whatever its segment letter, while NSE and BSE
// rows need I, E or D; for other pairs the result is empty and on_row drops the row. For example,
// NSE with D gives code NSE_FNO on exchange NFO.
std::optional<Segment> map_segment(std::string_view exchange_id, std::string_view segment) {
  if (exchange_id == "MCX") return Segment{"MCX_COMM", "MCX", true, {}};
  const bool nse = exchange_id == "NSE";
  if (!nse && exchange_id != "BSE") return std::nullopt;
  if (segment == "I") return Segment{"IDX_I", nse ? "NSE_INDEX" : "BSE_INDEX", false, "INDEX"};
  if (segment == "E") return Segment{nse ? "NSE_EQ" : "BSE_EQ", nse ? "NSE" : "BSE", false, "EQ"};
  if (segment == "D") return Segment{nse ? "NSE_FNO" : "BSE_FNO", nse ? "NFO" : "BFO", true, {}};
  return std::nullopt;
}

std::uint32_t lot_size_of(std::string_view field) {
  const auto value = read_decimal(field);
  if (!value) return 1;
  const double v = std::trunc(std::max(*value, 1.0));
  return v >= 4294967295.0 ? std::numeric_limits<std::uint32_t>::max()
                           : static_cast<std::uint32_t>(v);
}

}  // namespace

DhanScripMasterParser::DhanScripMasterParser(std::size_t max_rows)
    : max_rows_(max_rows),
      col_security_id_(npos),
      col_exchange_(npos),
      col_segment_(npos),
      col_option_type_(npos),
      col_trading_symbol_(npos),
      col_custom_symbol_(npos),
      col_name_(npos),
      col_lot_(npos),
      col_tick_(npos),
      col_expiry_(npos),
      col_strike_(npos) {}

void DhanScripMasterParser::feed(std::string_view chunk) {
  reader_.feed(chunk, [this](const DhanCsvRecord& r) { return on_record(r); });
}

bool DhanScripMasterParser::on_record(const DhanCsvRecord& record) {
  if (!have_header_) return on_header(record);
  on_row(record);
  // The limit counts accepted rows, so skipped ones do not use it up. Testing after the row is
  // added stops the reader at the very row that reaches the limit.
  return max_rows_ == 0 || rows_.size() < max_rows_;
}

bool DhanScripMasterParser::on_header(const DhanCsvRecord& record) {
  have_header_ = true;
  for (std::size_t i = 0; i < record.size(); ++i) {
    if (!valid_utf8(record.field(i))) {
      header_error_ = fmt::format(
          "CSV parse error: record 0 (line: {}): invalid utf-8 in field {}", record.line(), i);
      return false;
    }
  }
  struct Column {
    std::string_view name;
    std::size_t* index;
  };
  // Pairs a column name with the member that receives its index; a name that is not found leaves
  // npos there. The comparison is exact, without trimming or case folding.
  const Column columns[] = {
      {"SEM_SMST_SECURITY_ID", &col_security_id_}, {"SEM_EXM_EXCH_ID", &col_exchange_},
      {"SEM_SEGMENT", &col_segment_},              {"SEM_OPTION_TYPE", &col_option_type_},
      {"SEM_TRADING_SYMBOL", &col_trading_symbol_}, {"SEM_CUSTOM_SYMBOL", &col_custom_symbol_},
      {"SM_SYMBOL_NAME", &col_name_},              {"SEM_LOT_UNITS", &col_lot_},
      {"SEM_TICK_SIZE", &col_tick_},               {"SEM_EXPIRY_DATE", &col_expiry_},
      {"SEM_STRIKE_PRICE", &col_strike_},
  };
  for (const auto& column : columns) {
    for (std::size_t i = 0; i < record.size(); ++i) {
      if (record.field(i) == column.name) {  // the first of that name wins
        *column.index = i;
        break;
      }
    }
  }
  // Without security ids no row can qualify.
  return col_security_id_ != npos;
}

void DhanScripMasterParser::on_row(const DhanCsvRecord& record) {
  if (!valid_utf8(record.bytes())) return;  // an unreadable row is skipped
  const auto field = [&record](std::size_t column) {
    return column == npos ? std::string_view{} : trim_view(record.field(column));
  };

  const std::string_view security_id = field(col_security_id_);
  // An empty id fails here too, as does "12.0". The id stays text from here on, so leading zeros
  // survive in the token.
  if (!all_ascii_digits(security_id)) return;

  const std::string exchange_id = dhan_upper(field(col_exchange_));
  const std::string segment_letter = dhan_upper(field(col_segment_));
  const auto segment = map_segment(exchange_id, segment_letter);
  if (!segment) return;

  std::string_view symbol = field(col_trading_symbol_);
  if (symbol.empty()) symbol = field(col_custom_symbol_);
  if (symbol.empty()) return;

  std::string_view kind = segment->kind;
  if (segment->derivative) {
    const std::string option_type = dhan_upper(field(col_option_type_));
    // Anything but CE or PE counts as a future, including an empty field or a missing option type
    // column.
    kind = option_type == "CE" || option_type == "PE" ? "OPT" : "FUT";
  }

  InstrumentRecord row;
  row.broker_type = BrokerType::dhan;
  row.broker_token.reserve(segment->code.size() + 1 + security_id.size());
  row.broker_token.append(segment->code).append(1, ':').append(security_id);
  row.broker_symbol.assign(symbol);
  row.amibroker_symbol.assign(symbol);
  // The symbol replaces the name just when the column is missing; an empty field in an existing
  // column gives an empty name.
  row.name.assign(col_name_ != npos ? field(col_name_) : symbol);
  row.exchange.assign(segment->exchange);
  row.instrument_type.assign(kind);
  if (const auto expiry = field(col_expiry_); !expiry.empty()) row.expiry.emplace(expiry);
  if (const auto strike = read_decimal(field(col_strike_)); strike && *strike > 0.0) {
    row.strike = *strike;
  }
  row.lot_size = lot_size_of(field(col_lot_));
  // The default covers an absent or unreadable tick size; a number that parses is kept as it is.
  row.tick_size = read_decimal(field(col_tick_)).value_or(0.05);
  rows_.push_back(std::move(row));
}

// A header error takes precedence, because the rows are empty then as well and the general message
// would hide the cause. The rows are moved out, so finish is good for one call.
Result<std::vector<InstrumentRecord>> DhanScripMasterParser::finish() {
  reader_.finish([this](const DhanCsvRecord& r) { return on_record(r); });
  if (!header_error_.empty()) return fail(header_error_);
  if (rows_.empty()) return fail("Dhan Scrip Master returned 0 instruments");
  return std::move(rows_);
}

Result<std::vector<InstrumentRecord>> parse_dhan_scrip_master_csv(std::string_view text,
                                                                  std::size_t max_rows) {
  DhanScripMasterParser parser(max_rows);
  parser.feed(text);
  return parser.finish();
}

Result<std::vector<InstrumentRecord>> parse_dhan_scrip_master_csv(std::istream& in,
                                                                  std::size_t max_rows) {
  DhanScripMasterParser parser(max_rows);
  std::string buffer(64 * 1024, '\0');
  // The last read normally comes up short and puts the stream in a failed state, yet its bytes
  // still count. So gcount decides whether there is data, and the stream is tested just before the
  // next read.
  while (!parser.done() && in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    const auto got = static_cast<std::size_t>(in.gcount());
    if (got == 0) break;
    parser.feed(std::string_view(buffer.data(), got));
  }
  return parser.finish();
}

}  // namespace tarvine
