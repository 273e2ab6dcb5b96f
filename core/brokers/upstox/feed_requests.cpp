/*
 * Prepares what the stream sends and checks what authorization returns, without doing any I/O. The
 * enabled watchlist rows become a list of keys to subscribe and a table that leads incoming keys
 * back to tickers. The authorize reply is reduced to a WebSocket address or nothing, and the keys
 * are written into the subscribe message.
 */
#include "core/brokers/upstox/feed_requests.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "core/base/text.h"
#include "core/brokers/upstox/instrument_key.h"
#include "core/json/tree.h"
#include "core/net/endpoints.h"

namespace tarvine {

UpstoxFeedTargets upstox_feed_targets(std::span<const WatchlistSymbol> watchlist) {
  UpstoxFeedTargets targets;
  for (const auto& row : watchlist) {
    if (!row.enabled) continue;
    std::string key = resolve_upstox_instrument_key(row.broker_token, row.amibroker_symbol);
    std::string colons = key;
    std::replace(colons.begin(), colons.end(), '|', ':');
    // Rows that share a key are subscribed once, at the first row's place, but the last row's
    // ticker wins in the table.
    targets.hosts[key] = row.amibroker_symbol;
    targets.hosts[colons] = row.amibroker_symbol;
    if (std::find(targets.subscribe_keys.begin(), targets.subscribe_keys.end(), key) ==
        targets.subscribe_keys.end()) {
      targets.subscribe_keys.push_back(std::move(key));
    }
  }
  // With no enabled row the stream still subscribes to one index, so the key list is never empty.
  if (targets.subscribe_keys.empty()) {
    targets.subscribe_keys.emplace_back("NSE_INDEX|Nifty 50");
    targets.hosts["NSE_INDEX|Nifty 50"] = "NIFTY-I";
  }
  return targets;
}

std::string upstox_authorize_url(std::string_view v3_base) {
  return std::string(v3_base) + "/feed/market-data-feed/authorize";
}

std::optional<std::string> upstox_authorized_feed_url(std::string_view reply_body) {
  const auto json = parse_json_tree(reply_body);
  if (json.is_discarded() || !json.is_object()) return std::nullopt;
  const auto data = json.find("data");
  if (data == json.end() || !data->is_object()) return std::nullopt;
  std::string url;
  if (auto it = data->find("authorizedRedirectUri"); it != data->end() && it->is_string()) {
    url = it->get<std::string>();
  } else if (auto alt = data->find("authorized_redirect_uri"); alt != data->end() && alt->is_string()) {
    url = alt->get<std::string>();
  } else {
    return std::nullopt;
  }
  // Without "://" find returns npos and substr keeps the whole text, which then fails the scheme
  // test.
  const std::string scheme = ascii_lower(std::string_view(url).substr(0, url.find("://")));
  if ((scheme != "wss" && scheme != "ws") || !is_acceptable_endpoint(url)) return std::nullopt;
  return url;
}

std::string upstox_subscription_message(std::span<const std::string> keys) {
  // Lists of pairs that begin with a string become JSON objects in nlohmann, not arrays.
  nlohmann::json message = {
      {"data", {{"instrumentKeys", std::vector<std::string>(keys.begin(), keys.end())}, {"mode", "full"}}},
      {"guid", "tarvine-amibroker-v3"},
      {"method", "sub"},
  };
  // Keys come from the user's watchlist: a bad byte must not throw.
  return message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace tarvine
