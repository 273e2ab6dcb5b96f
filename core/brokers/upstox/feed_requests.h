#pragma once
// The pure half of the Upstox V3 live stream: which keys to subscribe and
// whose host tickers they carry, the authorize request and reply, and the
// subscription message.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/brokers/upstox/feed_decoder.h"
#include "core/config/records.h"

namespace tarvine {

struct UpstoxFeedTargets {
  UpstoxKeyHosts hosts;                    // key and key with ":" -> host ticker
  std::vector<std::string> subscribe_keys;  // distinct, watchlist order
};

// Enabled rows only; a later row with the same key takes over its host
// ticker. None: "NSE_INDEX|Nifty 50" as "NIFTY-I".
UpstoxFeedTargets upstox_feed_targets(std::span<const WatchlistSymbol> watchlist);

// "{v3_base}/feed/market-data-feed/authorize"
std::string upstox_authorize_url(std::string_view v3_base);

// The one-time feed address of an authorize reply: data.authorizedRedirectUri,
// else data.authorized_redirect_uri. Only a wss:// address (ws:// on the
// loopback host) is taken: the reply decides where we connect.
std::optional<std::string> upstox_authorized_feed_url(std::string_view reply_body);

// {"data":{"instrumentKeys":[...],"mode":"full"},"guid":"tarvine-amibroker-v3","method":"sub"}
std::string upstox_subscription_message(std::span<const std::string> keys);

}  // namespace tarvine
