/*
 * Turns one received frame into ticks, with separate paths for binary and JSON text. The binary
 * path walks the frame's fields, hands each feeds entry to decode_entry, and lets fill_values
 * apply the price and count rules to the merged values. The text path searches each feed object
 * for a last price and builds a flat tick from it. Both map instrument keys to host tickers
 * through the caller's table and fall back to the key itself.
 */
#include "core/brokers/upstox/feed_decoder.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "core/base/ist.h"
#include "core/base/text.h"
#include "core/json/tree.h"

namespace tarvine {
namespace {

using upstox::Bytes;
using upstox::FeedKind;
using upstox::FeedValues;
using upstox::FieldReader;
using upstox::WireType;

// A tag joins field number and wire type, so a known field number with an unexpected wire type is
// skipped like an unknown field. kValueTag and kFeedsTag are equal but apply at different levels:
// inside an entry and in the frame.
constexpr std::uint64_t kKeyTag = upstox::field_tag(1, WireType::LengthDelimited);
constexpr std::uint64_t kValueTag = upstox::field_tag(2, WireType::LengthDelimited);
constexpr std::uint64_t kFeedsTag = upstox::field_tag(2, WireType::LengthDelimited);

constexpr double kPriceCeiling = 10'000'000.0;

// Four decimals: the finest tick on Indian exchanges is 0.0025.
double round_price(double v) { return std::round(v * 10'000.0) / 10'000.0; }

// NaN fails every comparison; a price that rounds to 0 is none.
std::optional<double> feed_price(double wire) {
  if (!(wire > 0.0 && wire < kPriceCeiling)) return std::nullopt;
  const double price = round_price(wire);
  // 0.00004 passes the range check, but times 10,000 it is 0.4, which rounds to 0, so no price is
  // returned.
  if (price <= 0.0) return std::nullopt;
  return price;
}

// The sign is checked before the cast, which would turn -1 into 2^64 - 1.
std::uint64_t count(std::int64_t wire) { return wire > 0 ? static_cast<std::uint64_t>(wire) : 0; }

// Open interest is a double on the wire; counts above 2^64 saturate.
std::uint64_t whole_count(double wire) {
  if (!(wire > 0.0)) return 0;  // also NaN
  const double whole = std::round(wire);
  // The literal is 2^64. The test must precede the cast, because converting a double outside the
  // target's range is undefined; infinity ends here too. An ordinary 1234.6 becomes 1235.
  if (whole >= 18'446'744'073'709'551'616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(whole);
}

// For the other kinds fill_values leaves volume and open interest at the tick's defaults.
bool carries_day_figures(FeedKind kind) {
  return kind == FeedKind::market_full || kind == FeedKind::first_level;
}

// Fills everything but the texts that identify the instrument.
void fill_values(LiveTick& tick, double last, const FeedValues& values,
                 const ist::TimeTexts& received) {
  tick.time = received.time();
  tick.date = received.date();
  tick.source = kUpstoxSource;
  tick.last_price = last;
  tick.last_qty = count(values.ltpc.ltq);
  // With a last price of 101.5 and a cp of 0, feed_price returns nothing and close becomes 101.5.
  tick.close = feed_price(values.ltpc.cp).value_or(last);
  if (values.day) {
    tick.open = feed_price(values.day->open).value_or(last);
    tick.high = feed_price(values.day->high).value_or(last);
    tick.low = feed_price(values.day->low).value_or(last);
  } else {
    tick.open = tick.high = tick.low = last;
  }
  if (carries_day_figures(values.kind)) {
    tick.volume = count(values.vtt);
    tick.open_interest = whole_count(values.oi);
  }
  tick.time_secs = received.secs();
}

// A text feed supplies just the last price, so open, high, low and close all equal it, and
// quantity, volume and open interest keep their defaults.
LiveTick make_text_tick(std::string key, std::string symbol, double last,
                        const ist::TimeTexts& received) {
  LiveTick tick;
  tick.broker_key = std::move(key);
  tick.symbol = std::move(symbol);
  tick.time = received.time();
  tick.date = received.date();
  tick.source = std::string(kUpstoxSource);
  tick.last_price = tick.open = tick.high = tick.low = tick.close = last;
  tick.time_secs = received.secs();
  return tick;
}

std::string_view as_text(Bytes bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Tries the key as it came, then with each ":" turned into "|", so "NSE_INDEX:Nifty 50" finds
// "NSE_INDEX|Nifty 50". The copy is made only after a miss on a key with a colon. The result
// points into hosts and is null for an unknown key.
const std::string* find_host(std::string_view key, const UpstoxKeyHosts& hosts) {
  if (auto it = hosts.find(key); it != hosts.end()) return &it->second;
  if (key.find(':') == std::string_view::npos) return nullptr;
  std::string barred(key);
  for (char& c : barred) {
    if (c == ':') c = '|';
  }
  if (auto it = hosts.find(barred); it != hosts.end()) return &it->second;
  return nullptr;
}

// One map entry: the key (field 1) and the Feed (field 2), later ones winning.
void decode_entry(Bytes entry, const UpstoxKeyHosts& hosts, const ist::TimeTexts& received,
                  std::vector<LiveTick>& out) {
  Bytes key_bytes;
  bool feed_seen = false;
  FeedValues values;
  // Key and feed may arrive in either order, so nothing is built until the whole entry has been
  // walked.
  const bool sound = upstox::for_each_field(entry, [&](std::uint64_t tag, FieldReader& r) {
    if (tag == kKeyTag) return r.body(key_bytes);
    if (tag != kValueTag) return r.skip(tag);
    Bytes feed;
    feed_seen = true;
    return r.body(feed) && upstox::merge_feed(feed, values);
  });
  if (!sound || key_bytes.empty() || !feed_seen) return;
  const auto last = feed_price(values.ltpc.ltp);
  if (!last) return;
  // Appended only after every check has passed; a rejected entry leaves no half-filled tick in the
  // list.
  LiveTick& tick = out.emplace_back();
  const std::string_view raw_key = as_text(key_bytes);
  if (is_valid_utf8(raw_key)) {
    tick.broker_key.assign(raw_key);
  } else {
    tick.broker_key = tarvine::utf8_lossy(raw_key);
  }
  const std::string* host = find_host(tick.broker_key, hosts);
  tick.symbol = host ? *host : tick.broker_key;
  fill_values(tick, *last, values, received);
}

}  // namespace

namespace upstox {

namespace {

// The search recurses per level: a tree not parsed through parse_json_tree may be deep.
std::optional<double> find_json_ltp_within(const nlohmann::json& value, std::size_t depth) {
  if (!value.is_object() || depth > kMaxJsonTreeDepth) return std::nullopt;
  if (auto it = value.find("ltp"); it != value.end() && it->is_number()) {
    const double ltp = it->get<double>();
    // A zero or negative value does not end the search; the member objects are still tried.
    if (ltp > 0.0) return ltp;
  }
  // nlohmann's objects iterate in ascending byte order of their names.
  for (auto it = value.begin(); it != value.end(); ++it) {
    if (it.key() == "ohlc" || it.key() == "depth") continue;
    if (auto found = find_json_ltp_within(it.value(), depth + 1)) return found;
  }
  return std::nullopt;
}

}  // namespace

std::optional<double> find_json_ltp(const nlohmann::json& value) {
  return find_json_ltp_within(value, 1);
}

std::string utf8_lossy(Bytes bytes) { return tarvine::utf8_lossy(as_text(bytes)); }

}  // namespace upstox

std::vector<LiveTick> decode_upstox_feed(Bytes frame, const UpstoxKeyHosts& hosts,
                                         const ist::TimeTexts& received) {
  // A 5,000-byte frame reserves 5000 / 256 + 1 = 20 slots; the cap of 64 is reached at 16,128
  // bytes.
  std::vector<LiveTick> ticks;
  // A full-mode entry takes some 300 bytes, so the list seldom grows; counting
  // the entries first would cost a pass over cold bytes.
  ticks.reserve(std::min<std::size_t>(frame.size() / 256 + 1, 64));
  // FeedResponse: type (1), feeds (2, map entries), currentTs (3), marketInfo
  // (4). A fault here ends the walk; the ticks so far stay.
  upstox::for_each_field(frame, [&](std::uint64_t tag, FieldReader& r) {
    if (tag != kFeedsTag) return r.skip(tag);
    Bytes entry;
    if (!r.body(entry)) return false;
    // The entry's bytes were taken as a whole, so a fault inside them cannot upset the frame's
    // walk, and true is returned either way.
    decode_entry(entry, hosts, received, ticks);
    return true;
  });
  return ticks;
}

std::vector<LiveTick> decode_upstox_text_frame(std::string_view text, const UpstoxKeyHosts& hosts,
                                               const ist::TimeTexts& received) {
  std::vector<LiveTick> ticks;
  const auto json = parse_json_tree(text);
  if (json.is_discarded() || !json.is_object()) return ticks;
  const auto feeds = json.find("feeds");
  if (feeds == json.end() || !feeds->is_object()) return ticks;
  for (auto it = feeds->begin(); it != feeds->end(); ++it) {
    const auto ltp = upstox::find_json_ltp(it.value());
    if (!ltp) continue;
    // One exact lookup is enough for watchlist keys, because upstox_feed_targets stores both
    // spellings.
    const auto host = hosts.find(it.key());
    std::string symbol = host != hosts.end() ? host->second : it.key();
    ticks.push_back(make_text_tick(it.key(), std::move(symbol), *ltp, received));
  }
  return ticks;
}

}  // namespace tarvine
