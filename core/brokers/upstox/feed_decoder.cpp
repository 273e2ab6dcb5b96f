#include "core/brokers/upstox/feed_decoder.h"

#include "core/base/text.h"

#include <cmath>

#include <nlohmann/json.hpp>

#include "core/base/ist.h"

namespace tarvine {
namespace {

using upstox::Bytes;

constexpr std::uint8_t kVarint = 0;
constexpr std::uint8_t kFixed64 = 1;
constexpr std::uint8_t kLengthDelimited = 2;
constexpr std::uint8_t kFixed32 = 5;

double round_cents(double v) { return std::round(v * 100.0) / 100.0; }

// Strict bounds; NaN fails both comparisons.
bool price_in_range(double v) { return v > 0.05 && v < 10'000'000.0; }

std::optional<UpstoxLtpc> find_ltpc_at(Bytes message, int depth) {
  if (message.empty()) return std::nullopt;
  std::optional<double> last;
  double close = 0.0;
  std::size_t cursor = 0;
  while (cursor < message.size()) {
    const auto tag = upstox::read_tag(message, cursor);
    if (!tag) return std::nullopt;
    switch (tag->wire_type) {
      case kVarint:
        if (!upstox::read_varint(message, cursor)) return std::nullopt;
        break;
      case kFixed64: {
        const auto bits = upstox::read_fixed64(message, cursor);
        if (!bits) return std::nullopt;
        const double v = upstox::double_from_bits(*bits);
        if (price_in_range(v)) {
          if (tag->field == 1) last = round_cents(v);
          if (tag->field == 4) close = round_cents(v);
        }
        break;
      }
      case kLengthDelimited: {
        const auto body = upstox::read_length_delimited(message, cursor);
        if (!body) return std::nullopt;
        if (depth < upstox::kMaxFeedDepth) {
          if (auto nested = find_ltpc_at(*body, depth + 1)) return nested;
        }
        break;
      }
      case kFixed32:
        if (!upstox::read_fixed32(message, cursor)) return std::nullopt;
        break;
      default:
        return std::nullopt;  // groups and the unused wire types
    }
  }
  if (!last) return std::nullopt;
  return UpstoxLtpc{*last, close > 0.0 ? close : *last};
}

LiveTick make_tick(std::string key, std::string symbol, double last, double close,
                   const UpstoxReceiptTime& received) {
  LiveTick tick;
  tick.broker_key = std::move(key);
  tick.symbol = std::move(symbol);
  tick.time = received.time();
  tick.date = received.date();
  tick.source = std::string(kUpstoxSource);
  tick.last_price = last;
  tick.open = last;
  tick.high = last;
  tick.low = last;
  tick.close = close;
  tick.time_secs = received.secs();
  return tick;
}

std::string host_for_binary_key(const std::string& key, const UpstoxKeyHosts& hosts) {
  if (auto it = hosts.find(key); it != hosts.end()) return it->second;
  if (key.find(':') != std::string::npos) {
    std::string barred = key;
    for (char& c : barred) {
      if (c == ':') c = '|';
    }
    if (auto it = hosts.find(barred); it != hosts.end()) return it->second;
  }
  return key;
}

// One feed entry: the key (field 1) and the feed (field 2), later ones winning.
void decode_entry(Bytes entry, const UpstoxKeyHosts& hosts, const UpstoxReceiptTime& received,
                  std::vector<LiveTick>& out) {
  std::optional<Bytes> key_bytes;
  std::optional<Bytes> feed;
  std::size_t cursor = 0;
  while (cursor < entry.size()) {
    const auto tag = upstox::read_tag(entry, cursor);
    if (!tag) break;
    if (tag->wire_type == kVarint) {
      (void)upstox::read_varint(entry, cursor);  // not used
      continue;
    }
    if (tag->wire_type != kLengthDelimited) break;
    const auto body = upstox::read_length_delimited(entry, cursor);
    if (!body) break;
    if (tag->field == 1) key_bytes = *body;
    if (tag->field == 2) feed = *body;
  }
  if (!key_bytes || key_bytes->empty() || !feed) return;
  const auto ltpc = upstox::find_ltpc(*feed);
  if (!ltpc) return;
  std::string key = upstox::utf8_lossy(*key_bytes);
  std::string symbol = host_for_binary_key(key, hosts);
  out.push_back(make_tick(std::move(key), std::move(symbol), ltpc->last, ltpc->close, received));
}

}  // namespace

const UpstoxReceiptTime& UpstoxReceiptTime::update(std::int64_t unix_secs) {
  if (!set_ || unix_secs != secs_) {
    secs_ = unix_secs;
    set_ = true;
    time_ = ist::format_time(unix_secs);
    date_ = ist::format_date(unix_secs);
  }
  return *this;
}

namespace upstox {

std::optional<UpstoxLtpc> find_ltpc(Bytes message) { return find_ltpc_at(message, 0); }

std::optional<double> find_json_ltp(const nlohmann::json& value) {
  if (!value.is_object()) return std::nullopt;
  if (auto it = value.find("ltp"); it != value.end() && it->is_number()) {
    const double ltp = it->get<double>();
    if (ltp > 0.0) return ltp;
  }
  // nlohmann's objects iterate in ascending byte order of their names.
  for (auto it = value.begin(); it != value.end(); ++it) {
    if (it.key() == "ohlc" || it.key() == "depth") continue;
    if (auto found = find_json_ltp(it.value())) return found;
  }
  return std::nullopt;
}

std::string utf8_lossy(Bytes bytes) {
  return tarvine::utf8_lossy(
      std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace upstox

std::vector<LiveTick> decode_upstox_feed(Bytes frame, const UpstoxKeyHosts& hosts,
                                         const UpstoxReceiptTime& received) {
  std::vector<LiveTick> ticks;
  std::size_t cursor = 0;
  while (cursor < frame.size()) {
    const auto tag = upstox::read_tag(frame, cursor);
    if (!tag) break;
    if (tag->wire_type == kVarint) {
      (void)upstox::read_varint(frame, cursor);  // not used
      continue;
    }
    if (tag->wire_type != kLengthDelimited) break;  // fixed-width or group: the walk ends
    const auto body = upstox::read_length_delimited(frame, cursor);
    if (!body) break;
    if (tag->field == 2) decode_entry(*body, hosts, received, ticks);
  }
  return ticks;
}

std::vector<LiveTick> decode_upstox_text_frame(std::string_view text, const UpstoxKeyHosts& hosts,
                                               const UpstoxReceiptTime& received) {
  std::vector<LiveTick> ticks;
  const auto json = nlohmann::json::parse(text, nullptr, false);
  if (json.is_discarded() || !json.is_object()) return ticks;
  const auto feeds = json.find("feeds");
  if (feeds == json.end() || !feeds->is_object()) return ticks;
  for (auto it = feeds->begin(); it != feeds->end(); ++it) {
    const auto ltp = upstox::find_json_ltp(it.value());
    if (!ltp) continue;
    const auto host = hosts.find(it.key());
    std::string symbol = host != hosts.end() ? host->second : it.key();
    ticks.push_back(make_tick(it.key(), std::move(symbol), *ltp, *ltp, received));
  }
  return ticks;
}

}  // namespace tarvine
