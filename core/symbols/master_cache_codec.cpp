#include "core/symbols/master_cache_codec.h"

#include <cmath>
#include <limits>
#include <tuple>

#include "core/json/reader.h"
#include "core/json/writer.h"
#include "core/symbols/normalize.h"

namespace tarvine {
namespace {

// The broker's lower-case name. Its own codec, so this file does not depend
// on how other modules declare BrokerType's JSON names.
struct BrokerTypeCodec {
  template <class Src>
  static bool read(json::ReadContext& ctx, Src& src, BrokerType& out) {
    std::string_view name;
    auto err = src.get_string().get(name);
    if (err == simdjson::INCORRECT_TYPE) return ctx.fail_type(src, "a broker name");
    if (err) return ctx.fail_code(err);
    auto broker = parse_broker_type(name);
    if (!broker) {
      std::string_view names[kBrokerTypeCount];
      for (std::size_t i = 0; i < kBrokerTypeCount; ++i) names[i] = broker_type_name(kAllBrokerTypes[i]);
      return ctx.fail(json::unknown_variant_text(name, names, kBrokerTypeCount));
    }
    out = *broker;
    return true;
  }
  static json::ordered_json write(const BrokerType& b) {
    return std::string(broker_type_name(b));
  }
};

// A tick size that was not finite is written as null; it reads back as NaN,
// which is what the writer was given (or the nearest thing to an infinity).
struct TickSizeCodec {
  template <class Src>
  static bool read(json::ReadContext& ctx, Src& src, double& out) {
    bool is_null = false;
    if (auto err = src.is_null().get(is_null)) return ctx.fail_code(err);
    if (is_null) {
      out = std::numeric_limits<double>::quiet_NaN();
      return true;
    }
    return json::Codec<double>::read(ctx, src, out);
  }
  static json::ordered_json write(const double& v) { return json::ordered_json(v); }
};

constexpr std::size_t kChunkBytes = 2 << 20;

bool is_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace
}  // namespace tarvine

template <>
struct tarvine::json::RecordFields<tarvine::InstrumentRecord> {
  using R = tarvine::InstrumentRecord;
  static constexpr std::string_view name = "InstrumentRecord";
  static constexpr auto fields = std::make_tuple(
      required<tarvine::BrokerTypeCodec>("broker_type", &R::broker_type),
      required("broker_token", &R::broker_token),
      required("broker_symbol", &R::broker_symbol),
      required("amibroker_symbol", &R::amibroker_symbol),
      required("name", &R::name),
      required("exchange", &R::exchange),
      required("instrument_type", &R::instrument_type),
      optional("expiry", &R::expiry),
      optional("strike", &R::strike),
      required("lot_size", &R::lot_size),
      required<tarvine::TickSizeCodec>("tick_size", &R::tick_size));
};

namespace tarvine {

Result<std::string> encode_master_cache(const std::vector<InstrumentRecord>& rows) {
  std::string out;
  out.reserve(rows.size() * 256 + 2);
  out += '[';
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // Written one row at a time: a JSON tree of the whole master would cost
    // several times the file in memory. Non-finite numbers come out as null.
    auto text = json::write_compact(rows[i]);
    if (!text) return std::move(text).take_error();
    if (i != 0) out += ',';
    out += *text;
  }
  out += ']';
  return out;
}

MasterCacheParser::MasterCacheParser(bool normalize, std::size_t total_bytes)
    : normalize_(normalize), total_bytes_(total_bytes) {}

bool MasterCacheParser::fail(std::string message) {
  if (phase_ != Phase::failed) error_ = std::move(message);
  phase_ = Phase::failed;
  pending_.clear();
  pending_.shrink_to_fit();
  return false;
}

bool MasterCacheParser::feed(std::string_view bytes) {
  if (phase_ == Phase::failed) return false;
  pending_.append(bytes);
  return scan();
}

// Walks the top-level array: rows are cut out by bracket depth (strings and
// escapes respected) and handed whole to the strict reader; only the commas
// and white space between them are checked here.
bool MasterCacheParser::scan() {
  while (pos_ < pending_.size()) {
    if (phase_ == Phase::element) {
      // The hot loop: most of the text is inside rows.
      const char* const data = pending_.data();
      const std::size_t n = pending_.size();
      std::size_t i = pos_;
      bool done = false;
      while (i < n) {
        const char c = data[i++];
        if (in_string_) {
          if (escape_) {
            escape_ = false;
          } else if (c == '\\') {
            escape_ = true;
          } else if (c == '"') {
            in_string_ = false;
          }
        } else if (c == '"') {
          in_string_ = true;
        } else if (c == '{' || c == '[') {
          ++depth_;
        } else if ((c == '}' || c == ']') && --depth_ == 0) {
          done = true;
          break;
        }
      }
      pos_ = i;
      if (!done) break;
      phase_ = Phase::after_element;
      region_end_ = pos_;
      if (region_end_ - region_ >= kChunkBytes && !flush()) return false;
      continue;
    }
    const char c = pending_[pos_];
    switch (phase_) {
      case Phase::before:
        if (is_ws(c)) break;
        if (c != '[') return fail("expected a JSON array of instrument records");
        phase_ = Phase::first;
        break;
      case Phase::first:
      case Phase::next:
        if (is_ws(c)) break;
        if (c == ']' && phase_ == Phase::first) {
          phase_ = Phase::after_end;
          break;
        }
        if (c != '{' && c != '[') return fail("expected an instrument record");
        if (!have_region_) {
          region_ = pos_;
          have_region_ = true;
        }
        phase_ = Phase::element;
        depth_ = 1;
        in_string_ = false;
        escape_ = false;
        break;
      case Phase::after_element:
        if (is_ws(c)) break;
        if (c == ',') {
          phase_ = Phase::next;
        } else if (c == ']') {
          phase_ = Phase::after_end;
        } else {
          return fail("expected `,` or `]` after an instrument record");
        }
        break;
      case Phase::after_end:
        if (!is_ws(c)) return fail("trailing characters after the array");
        break;
      case Phase::element:
      case Phase::failed:
        return false;
    }
    ++pos_;
  }
  // Nothing unflushed: the scanned text is no longer needed.
  if (!have_region_ && pos_ == pending_.size()) {
    pending_.clear();
    pos_ = 0;
  }
  return true;
}

bool MasterCacheParser::flush() {
  if (!have_region_) return true;
  const std::string_view rows_text(pending_.data() + region_, region_end_ - region_);
  chunk_.clear();
  chunk_.reserve(rows_text.size() + 2 + simdjson::SIMDJSON_PADDING);
  chunk_ += '[';
  chunk_ += rows_text;
  chunk_ += ']';

  simdjson::padded_string_view padded(chunk_.data(), chunk_.size(), chunk_.capacity());
  simdjson::ondemand::document doc;
  std::string open_error;
  if (!json::detail::open_document(parser_, padded, doc, open_error)) return fail(open_error);
  json::ReadContext ctx(chunk_.data(), chunk_.size(), &doc);
  simdjson::ondemand::array arr;
  if (auto err = doc.get_array().get(arr)) {
    ctx.fail_code(err);
    return fail(ctx.take_error());
  }
  const std::size_t first_row = rows_.size();
  for (auto element_result : arr) {
    simdjson::ondemand::value element;
    if (auto err = std::move(element_result).get(element)) {
      ctx.fail_code(err);
      return fail(ctx.take_error());
    }
    InstrumentRecord& row = rows_.emplace_back();
    if (!json::Codec<InstrumentRecord>::read(ctx, element, row)) return fail(ctx.take_error());
    if (normalize_) normalize_instrument_record(row);
  }
  if (!json::detail::finish_document(ctx, doc)) return fail(ctx.take_error());

  if (first_row == 0 && total_bytes_ > 0 && !rows_.empty()) {
    // Size the list once from this first stretch of rows; spare room that is
    // never touched costs address space, not memory.
    const double per_row = double(rows_text.size()) / double(rows_.size());
    const auto expected = std::size_t(double(total_bytes_) / per_row * 1.25) + 16;
    if (expected > rows_.capacity()) rows_.reserve(expected);
  }

  pending_.erase(0, region_end_);
  pos_ -= region_end_;
  have_region_ = false;
  region_ = region_end_ = 0;
  return true;
}

bool MasterCacheParser::finish() {
  if (phase_ == Phase::failed) return false;
  if (phase_ != Phase::after_end) return fail("EOF while parsing the instrument list");
  if (!flush()) return false;
  pending_.clear();
  pending_.shrink_to_fit();
  chunk_.clear();
  chunk_.shrink_to_fit();
  return true;
}

Result<std::vector<InstrumentRecord>> decode_master_cache(std::string_view text, bool normalize) {
  MasterCacheParser parser(normalize, text.size());
  if (!parser.feed(text) || !parser.finish()) return fail(parser.error());
  return parser.take_rows();
}

}  // namespace tarvine
