#pragma once
// DhanHQ's live feed: connect, subscribe, decode, keep alive, reconnect.
// The socket, the sleep and the clock come in through DhanFeedIo, so the
// session logic runs in tests without a network.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "core/base/result.h"
#include "core/brokers/dhan/endpoints.h"
#include "core/config/records.h"
#include "core/market/live_tick.h"
#include "core/market/stream_status.h"
#include "core/net/feed_connection.h"
#include "core/net/websocket.h"
#include "core/runtime/channel.h"
#include "core/runtime/stop_flag.h"

namespace tarvine {

using DhanFeedConnection = FeedConnection;

struct DhanFeedIo {
  std::string feed_base = std::string(kDhanFeedBase);
  std::function<boost::asio::awaitable<Result<std::unique_ptr<DhanFeedConnection>>>(std::string url)>
      connect;
  std::function<boost::asio::awaitable<void>(std::chrono::seconds)> sleep;
  std::function<std::int64_t()> now;  // Unix seconds of a message's receipt
  std::chrono::milliseconds idle_timeout{std::chrono::seconds(25)};
};

// Runs until the stop flag ends it (Offline) or a disconnect packet does (Error).
boost::asio::awaitable<void> run_dhan_feed_with(DhanFeedIo io, BrokerCredentials credentials,
                                                std::vector<WatchlistSymbol> watchlist,
                                                StopFlag stop, Sender<LiveTick> ticks,
                                                Sender<StreamStatus> statuses,
                                                Sender<std::string> log);

}  // namespace tarvine
