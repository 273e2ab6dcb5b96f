#pragma once
// The DhanHQ feed over the WebSocket client of core/net.

#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "core/brokers/dhan/endpoints.h"
#include "core/brokers/dhan/feed.h"

namespace tarvine {

// TLS WebSocket without proxy or extra headers, a steady-timer sleep, the system clock.
DhanFeedIo dhan_feed_io(const DhanEndpoints& endpoints);

boost::asio::awaitable<void> run_dhan_feed(BrokerCredentials credentials,
                                           std::vector<WatchlistSymbol> watchlist, StopFlag stop,
                                           Sender<LiveTick> ticks, Sender<StreamStatus> statuses,
                                           Sender<std::string> log, DhanEndpoints endpoints = {});

}  // namespace tarvine
