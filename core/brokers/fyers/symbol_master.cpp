/*
 * Converts a parsed FYERS symbol master into instrument rows. The body is parsed in place, its top
 * level must be an object, and each entry that is itself an object becomes one row built from the
 * entry's key and fields. Field readers replace missing or unusable values with a default or an
 * empty optional, so a poor field never drops a row. Rows are appended to the caller's vector,
 * which lets several files share one list and one limit.
 */
#include "core/brokers/fyers/symbol_master.h"

#include <charconv>
#include <cmath>
#include <initializer_list>
#include <optional>

#include "core/base/text.h"

namespace tarvine {
namespace {

using simdjson::dom::element;
using simdjson::dom::element_type;
using simdjson::dom::object;

// Empty only when the key is absent; a key holding null still counts as present, which matters for
// the fallbacks below.
std::optional<element> member(const object& o, std::string_view key) {
  element e;
  if (o.at_key(key).get(e) != simdjson::SUCCESS) return std::nullopt;
  return e;
}

// The first present key of the pair decides: a text is the name, anything
// else ends the search at this level.
std::optional<std::string> first_text(const object& o, std::initializer_list<std::string_view> keys) {
  for (std::string_view key : keys) {
    if (auto e = member(o, key)) {
      std::string_view text;
      if (e->get_string().get(text) == simdjson::SUCCESS) return std::string(text);
      return std::nullopt;
    }
  }
  return std::nullopt;
}

std::string amibroker_symbol_of(std::string_view key) {
  std::string_view s = key;
  // "NSE:SBIN-EQ" becomes "SBIN", while other exchange prefixes stay in the name.
  if (s.starts_with("NSE:") || s.starts_with("BSE:")) s.remove_prefix(4);
  while (s.ends_with("-EQ")) s.remove_suffix(3);
  return std::string(s);
}

// The option type is decided first and compared in upper case, so "ce" gives "OPT". A missing or
// non-text type falls through to the tests on the key, where "NSE:NIFTY50-INDEX" gives "INDEX".
std::string instrument_type_of(const object& o, std::string_view key) {
  std::string opt = "XX";
  if (auto e = member(o, "optType")) {
    std::string_view text;
    if (e->get_string().get(text) == simdjson::SUCCESS) opt = ascii_upper(text);
  }
  if (opt == "CE" || opt == "PE") return "OPT";
  if (key.find("FUT") != std::string_view::npos) return "FUT";
  if (key.find("INDEX") != std::string_view::npos) return "INDEX";
  return "EQ";
}

std::optional<std::string> expiry_of(const object& o) {
  auto e = member(o, "expiryDate");
  if (!e) return std::nullopt;
  switch (e->type()) {
    case element_type::STRING: {
      // The switch has already established the type, which is the precondition of the unchecked
      // value_unsafe read.
      std::string text = trim(e->get_string().value_unsafe());
      if (text.empty()) return std::nullopt;
      return text;
    }
    case element_type::INT64: {
      const std::int64_t n = e->get_int64().value_unsafe();
      if (n <= 0) return std::nullopt;
      return std::to_string(n);
    }
    default: return std::nullopt;  // fractions, integers beyond i64, other kinds
  }
}

// A decimal number such as "24500", "24500.5", "+1e3"; not "inf" or "nan".
std::optional<double> decimal_text(std::string_view text) {
  std::string_view t = trim_view(text);
  // std::from_chars does not accept a leading plus sign.
  if (t.starts_with('+')) t.remove_prefix(1);
  if (t.empty()) return std::nullopt;
  double value = 0;
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
  // The end check refuses trailing text such as "24500 CE"; the finite check is needed because
  // from_chars reads "inf" and "nan" as valid numbers.
  if (ec != std::errc() || end != t.data() + t.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

std::optional<double> strike_of(const object& o) {
  auto e = member(o, "strikePrice");
  if (!e) return std::nullopt;
  std::optional<double> value;
  double number = 0;
  std::string_view text;
  // get_double also converts the integer kinds, so 24500 and "24500" give the same strike.
  if (e->is_number() && e->get_double().get(number) == simdjson::SUCCESS) {
    value = number;
  } else if (e->get_string().get(text) == simdjson::SUCCESS) {
    value = decimal_text(text);
  }
  // Zero and negative strikes count as no strike, as does text that is not a number.
  if (value && *value > 0) return value;
  return std::nullopt;
}

std::uint32_t lot_size_of(const object& o) {
  auto e = member(o, "minLotSize");
  // The fallback depends on the key being absent, not on its value: a "minLotSize" of null gives 1
  // without consulting "lotSize".
  if (!e) e = member(o, "lotSize");
  if (!e) return 1;
  if (e->type() == element_type::INT64) {
    const std::int64_t n = e->get_int64().value_unsafe();
    if (n < 0) return 1;
    // Only the low 32 bits are kept, so 4294967297 becomes 1; zero stays zero.
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(n) & 0xFFFFFFFFu);
  }
  if (e->type() == element_type::UINT64) {
    return static_cast<std::uint32_t>(e->get_uint64().value_unsafe() & 0xFFFFFFFFu);
  }
  return 1;
}

double tick_size_of(const object& o) {
  auto e = member(o, "tickSize");
  double value = 0;
  // Any number is taken as it stands, zero included; only a missing or non-numeric field gets the
  // default.
  if (e && e->is_number() && e->get_double().get(value) == simdjson::SUCCESS) return value;
  return 0.05;
}

InstrumentRecord record_of(std::string_view exchange, std::string_view key, const object& o) {
  InstrumentRecord r;
  r.broker_type = BrokerType::fyers;
  r.broker_token = std::string(key);
  r.broker_symbol = std::string(key);
  r.amibroker_symbol = amibroker_symbol_of(key);
  auto name = first_text(o, {"symbolDesc", "exSymName"});
  // The second pair is tried even if the first ended on a non-text value: with "symbolDesc" null,
  // "exSymName" is skipped and "exSymbol" supplies the name.
  if (!name) name = first_text(o, {"exSymbol", "underSym"});
  r.name = name ? std::move(*name) : std::string(key);
  r.exchange = std::string(exchange);
  r.instrument_type = instrument_type_of(o, key);
  r.expiry = expiry_of(o);
  r.strike = strike_of(o);
  r.lot_size = lot_size_of(o);
  r.tick_size = tick_size_of(o);
  return r;
}

std::string_view kind_name(element_type type) {
  switch (type) {
    case element_type::ARRAY: return "an array";
    case element_type::STRING: return "a string";
    case element_type::INT64:
    case element_type::UINT64:
    case element_type::DOUBLE: return "a number";
    case element_type::BOOL: return "a boolean";
    case element_type::NULL_VALUE: return "null";
    case element_type::OBJECT: return "an object";
  }
  return "a value";
}

}  // namespace

void parse_fyers_symbol_master(std::string_view exchange, simdjson::dom::object master,
                               std::size_t max_rows, std::vector<InstrumentRecord>& rows) {
  // `rows` may already be full from an earlier file, and the check in the loop comes only after a
  // row has been added.
  if (max_rows != 0 && rows.size() >= max_rows) return;
  for (auto [key, value] : master) {
    object record;
    // Skipped entries do not count towards the limit.
    if (value.get_object().get(record) != simdjson::SUCCESS) continue;
    rows.push_back(record_of(exchange, key, record));
    if (max_rows != 0 && rows.size() >= max_rows) return;
  }
}

Status parse_fyers_symbol_master_body(std::string_view exchange, std::string& body,
                                      std::size_t max_rows, std::vector<InstrumentRecord>& rows) {
  const std::size_t size = body.size();
  // Must come before body.data() is read, as reserving may move the buffer. The `false` below
  // tells simdjson not to make its own padded copy, so it relies on this spare capacity while
  // `size` still marks the end of the JSON.
  body.reserve(size + simdjson::SIMDJSON_PADDING);
  simdjson::dom::parser parser;
  element root;
  if (auto err = parser.parse(body.data(), size, false).get(root)) {
    return fail(simdjson::error_message(err));
  }
  object master;
  if (root.get_object().get(master) != simdjson::SUCCESS) {
    return fail("expected a JSON object, found " + std::string(kind_name(root.type())));
  }
  // The object refers to memory of `parser` and `body`; the rows hold their own strings and so
  // remain valid after both.
  parse_fyers_symbol_master(exchange, master, max_rows, rows);
  return ok_status();
}

}  // namespace tarvine
