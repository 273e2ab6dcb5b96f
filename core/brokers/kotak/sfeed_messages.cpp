/*
 * Builds what the stream sends and interprets what it receives, without doing any I/O.
 * kotak_stream_targets turns the watchlist into subscription keys and a lookup map, and
 * kotak_subscription_frames packs those keys into JSON. read_kotak_session_reply yields the
 * divisors the frame decoder needs, and kotak_tick joins a decoded quote to its watchlist row.
 */
#include "core/brokers/kotak/sfeed_messages.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/base/ist.h"
#include "core/base/text.h"
#include "core/brokers/kotak/kotak_scrip.h"
#include "core/json/tree.h"

namespace tarvine {

std::string kotak_feed_url(std::string_view feed_url, std::string_view fallback) {
  const std::string trimmed = trim(feed_url);
  if (trimmed.size() >= 2 && trimmed.compare(0, 2, "ws") == 0) return trimmed;
  return std::string(fallback);
}

KotakStreamTargets kotak_stream_targets(const std::vector<WatchlistSymbol>& watchlist) {
  KotakStreamTargets t;
  for (const WatchlistSymbol& row : watchlist) {
    if (!row.enabled) continue;
    auto scrip = resolve_kotak_scrip(row.broker_token, row.amibroker_symbol);
    if (!scrip) continue;
    // This comes before the duplicate test on purpose: when two rows resolve to nse_cm:26000, the
    // later row receives the ticks although the key is subscribed once. The colon form is for
    // lookups, the bar form below for subscribing.
    t.scrip_rows.insert_or_assign(fmt::format("{}:{}", scrip->segment, scrip->token), row);
    std::string key = fmt::format("{}|{}", scrip->segment, scrip->token);
    if (!t.subscribed_keys.insert(key).second) continue;
    if (scrip->is_index) {
      t.index_keys.push_back(std::move(key));
    } else if (t.scrip_keys.size() + t.index_keys.size() < kKotakSFeedKeyLimit) {
      t.scrip_keys.push_back(std::move(key));
    }
  }
  return t;
}

std::string kotak_auth_frame(std::string_view session_sid, std::string_view ucc,
                             std::int64_t now_millis) {
  const nlohmann::json frame = {
      {"auth", std::string(session_sid)},
      {"conn_req_time", now_millis},
      {"format", "native_batch"},
      {"platform", "Web"},
      {"sdk_date", "2026-01-01"},
      {"sdk_version", 2},
      {"sessionValidation", false},
      {"source", "NEOTRADEAPI"},
      {"user", std::string(ucc)},
      {"version", "1.2.3"},
  };
  // The replace handler swaps invalid UTF-8 for a replacement character; the default handler would
  // throw.
  return frame.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

namespace {

// Joins the keys from `begin` up to but not including `end`, with a closing separator as well:
// "nse_cm|1&nse_cm|2&".
std::string subscription_frame(std::string_view type, const std::vector<std::string>& keys,
                               std::size_t begin, std::size_t end) {
  std::string scrips;
  for (std::size_t i = begin; i < end; ++i) {
    if (i > begin) scrips += '&';
    scrips += keys[i];
  }
  const nlohmann::json frame = {
      {"ack_symbol", true},
      {"channelnum", 1},
      {"scrips", fmt::format("{}&", scrips)},
      {"type", std::string(type)},
  };
  return frame.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::optional<std::string> code_of(const nlohmann::json& reply) {
  const auto it = reply.find("code");
  if (it == reply.end()) return std::nullopt;
  if (it->is_string()) return it->get<std::string>();
  // The code may be text or a number, and both end up as text. Unsigned is asked first because
  // is_number_integer is also true for unsigned values, and a large one would not fit the signed
  // type.
  if (it->is_number_unsigned()) return std::to_string(it->get<std::uint64_t>());
  if (it->is_number_integer()) return std::to_string(it->get<std::int64_t>());
  return std::nullopt;
}

}  // namespace

std::vector<std::string> kotak_subscription_frames(const std::vector<std::string>& scrip_keys,
                                                   const std::vector<std::string>& index_keys) {
  std::vector<std::string> frames;
  // 250 keys give frames of 100, 100 and 50.
  for (std::size_t at = 0; at < scrip_keys.size(); at += kKotakSFeedBatch) {
    frames.push_back(subscription_frame("subscribeScrips", scrip_keys, at,
                                        std::min(at + kKotakSFeedBatch, scrip_keys.size())));
  }
  if (!index_keys.empty()) {
    frames.push_back(subscription_frame("subscribeIndices", index_keys, 0, index_keys.size()));
  }
  return frames;
}

KotakSessionReply read_kotak_session_reply(std::string_view text) {
  KotakSessionReply out;
  const auto reply = parse_json_tree(text);
  // Text that is not a JSON object, or has no usable code, stays Ignored, so the caller goes on
  // waiting.
  if (reply.is_discarded() || !reply.is_object()) return out;
  const auto code = code_of(reply);
  if (!code) return out;
  if (*code == "1120") {
    out.kind = KotakSessionReply::Kind::Rejected;
    return out;
  }
  if (*code != "1117" && *code != "1119") return out;
  out.kind = KotakSessionReply::Kind::Accepted;
  const auto exchanges = reply.find("exchanges");
  // Still Accepted: with no dividers, sfeed_divisor uses its built-in values.
  if (exchanges == reply.end() || !exchanges->is_array()) return out;
  for (const auto& entry : *exchanges) {
    if (!entry.is_object()) continue;
    const auto name = entry.find("name");
    const auto divider = entry.find("divider");
    if (name == entry.end() || !name->is_string() || divider == entry.end() ||
        !divider->is_number()) {
      continue;
    }
    const double value = divider->get<double>();
    if (!(value > 0)) continue;
    // Lower case matches the segment names that sfeed_divisor looks up. A repeated name keeps its
    // last valid divider.
    out.dividers.insert_or_assign(ascii_lower(name->get<std::string>()), value);
  }
  return out;
}

LiveTick kotak_tick(const SFeedQuote& quote, const WatchlistSymbol& row, std::int64_t now) {
  LiveTick tick;
  // The tick carries the row's own token text, not the resolved one, so a row written as
  // "NSE_INDEX|NIFTY 50" gets its ticks under that key.
  tick.broker_key = row.broker_token;
  tick.symbol = row.amibroker_symbol;
  tick.time_secs = quote.exchange_time >= 1 ? quote.exchange_time : now;
  // An instant outside the calendar is shown as the receipt time.
  const std::int64_t shown = ist::in_calendar_range(tick.time_secs) ? tick.time_secs : now;
  tick.time = ist::format_time(shown);
  tick.date = ist::format_date(shown);
  tick.source = std::string(kKotakSFeedSource);
  tick.last_price = quote.last_price;
  tick.last_qty = quote.last_qty;
  tick.open = quote.open;
  tick.high = quote.high;
  tick.low = quote.low;
  tick.close = quote.close;
  tick.volume = quote.volume;
  tick.open_interest = quote.open_interest;
  return tick;
}

}  // namespace tarvine
