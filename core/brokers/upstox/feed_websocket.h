#pragma once
// The Upstox V3 stream over the HTTP client and WebSocket client of core/net.

#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "core/brokers/upstox/endpoints.h"
#include "core/brokers/upstox/feed.h"

namespace tarvine {

// Authorize with a 15-second client without proxy (run on a thread of its
// own, off the io threads), TLS WebSocket without proxy or extra headers, a
// steady-timer sleep, the system clock.
UpstoxFeedIo upstox_feed_io(const UpstoxEndpoints& endpoints);

boost::asio::awaitable<void> run_upstox_v3_stream(BrokerCredentials credentials,
                                                  std::vector<WatchlistSymbol> watchlist,
                                                  StopFlag stop, Sender<LiveTick> ticks,
                                                  Sender<StreamStatus> statuses,
                                                  Sender<std::string> log,
                                                  UpstoxEndpoints endpoints = {});

}  // namespace tarvine
