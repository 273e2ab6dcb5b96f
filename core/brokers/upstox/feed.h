#pragma once
// Upstox's V3 live stream: authorize, connect, subscribe, decode, keep alive,
// reconnect. The authorize request, the socket, the sleep and the clock come
// in through UpstoxFeedIo, so the session logic runs in tests without a network.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "core/base/result.h"
#include "core/config/records.h"
#include "core/market/live_tick.h"
#include "core/market/stream_status.h"
#include "core/net/feed_connection.h"
#include "core/net/websocket.h"
#include "core/runtime/channel.h"
#include "core/runtime/stop_flag.h"

namespace tarvine {

using UpstoxFeedConnection = FeedConnection;

struct UpstoxFeedIo {
  std::string v3_base = "https://api.upstox.com/v3";
  // GET `url` with the bearer token; the reply body whatever its status.
  std::function<boost::asio::awaitable<Result<std::string>>(std::string url, std::string token)>
      authorize;
  std::function<boost::asio::awaitable<Result<std::unique_ptr<UpstoxFeedConnection>>>(std::string url)>
      connect;
  std::function<boost::asio::awaitable<void>(std::chrono::seconds)> sleep;
  std::function<std::int64_t()> now;  // Unix seconds of a frame's receipt
  // After this long without a message the stream pings; when another as long
  // brings neither a message nor the pong, the connection is lost (40 s after
  // the last message).
  std::chrono::milliseconds idle_timeout{std::chrono::seconds(20)};
};

// Runs until it sees the stop flag raised (then Offline); never gives up.
boost::asio::awaitable<void> run_upstox_v3_stream_with(UpstoxFeedIo io, BrokerCredentials credentials,
                                                       std::vector<WatchlistSymbol> watchlist,
                                                       StopFlag stop, Sender<LiveTick> ticks,
                                                       Sender<StreamStatus> statuses,
                                                       Sender<std::string> log);

// Replaces every non-empty secret in `text` with "***" and cuts URLs back to
// scheme, host and path: error texts may quote the one-time feed address.
std::string upstox_redact(std::string_view text, std::initializer_list<std::string_view> secrets);

}  // namespace tarvine
