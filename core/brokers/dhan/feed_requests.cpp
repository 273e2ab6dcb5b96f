/*
 * Builds the texts that open and fill a feed session, and masks secrets in text that may be shown.
 * Watchlist rows pass through dhan_feed_targets, whose instruments go on to
 * dhan_subscription_messages, while its symbol map leads a segment and id back to the host ticker.
 * Nothing here keeps state or touches the network.
 */
#include "core/brokers/dhan/feed_requests.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/base/codec.h"
#include "core/base/text.h"
#include "core/net/redact.h"

namespace tarvine {

std::string dhan_feed_url(std::string_view base, std::string_view access_token,
                          std::string_view client_id) {
  // Encoded so that a token with "&" or "#" cannot change the query.
  return fmt::format("{}/?version=2&token={}&clientId={}&authType=2", base,
                     url_encode_component(trim_view(access_token)),
                     url_encode_component(trim_view(client_id)));
}

std::string dhan_subscription_message(std::span<const DhanInstrument> run, int request_code) {
  const nlohmann::json message{
      {"InstrumentCount", run.size()},
      {"InstrumentList", dhan_instrument_list_json(run)},
      {"RequestCode", request_code},
  };
  return dhan_json_text(message);
}

std::vector<std::string> dhan_subscription_messages(std::span<const DhanInstrument> instruments) {
  const auto split = split_dhan_index_instruments(instruments);
  std::vector<std::string> messages;
  const auto add_group = [&messages](std::span<const DhanInstrument> group, int code) {
    // Each group is cut into runs, the last one shorter: 250 instruments give messages of 100, 100
    // and 50. An empty group adds no message at all.
    for (std::size_t at = 0; at < group.size(); at += kDhanSubscriptionBatch) {
      messages.push_back(dhan_subscription_message(
          group.subspan(at, std::min(kDhanSubscriptionBatch, group.size() - at)), code));
    }
  };
  add_group(split.index, kDhanRequestIndex);
  add_group(split.others, kDhanRequestFull);
  return messages;
}

DhanFeedTargets dhan_feed_targets(std::span<const WatchlistSymbol> watchlist) {
  DhanFeedTargets targets;
  for (const auto& row : watchlist) {
    if (!row.enabled) continue;
    auto instrument = resolve_dhan_instrument(row.broker_token, row.amibroker_symbol);
    if (!instrument) continue;
    targets.symbols.insert_or_assign(
        fmt::format("{}:{}", instrument->exchange_segment, instrument->security_id),
        row.amibroker_symbol);
    // The bare id is shared by all segments, so with rows NSE_FNO:500 and BSE_EQ:500 the later one
    // owns "500"; the qualified keys stay apart.
    targets.symbols.insert_or_assign(instrument->security_id, row.amibroker_symbol);
    // Moved last, because both keys above read its fields.
    targets.instruments.push_back(std::move(*instrument));
  }
  if (targets.instruments.empty()) {
    targets.instruments.push_back({"IDX_I", "13"});
    targets.symbols.insert_or_assign("IDX_I:13", "NIFTY-I");
  }
  return targets;
}

std::string dhan_redact(std::string_view text, std::initializer_list<std::string_view> secrets) {
  std::string out(text);
  for (const auto secret : secrets) {
    const std::string_view s = trim_view(secret);
    if (s.empty()) continue;
    mask_secret(out, s);
    // The feed address carries the trimmed, encoded value, so a token "a+b" can also turn up as
    // "a%2Bb".
    mask_secret(out, url_encode_component(s));
  }
  return out;
}

}  // namespace tarvine
