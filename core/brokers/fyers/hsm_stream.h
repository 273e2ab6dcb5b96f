#pragma once
// FYERS' HSM live stream: topics, connect, authenticate, subscribe, decode,
// acknowledge, reconnect. The socket, the symbol-token request, the sleep
// and the clock come in through FyersHsmIo, so the session logic runs in
// tests without a network.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "core/base/result.h"
#include "core/brokers/fyers/endpoints.h"
#include "core/config/records.h"
#include "core/market/live_tick.h"
#include "core/market/stream_status.h"
#include "core/net/feed_connection.h"
#include "core/net/http_client.h"
#include "core/net/websocket.h"
#include "core/runtime/channel.h"
#include "core/runtime/stop_flag.h"

namespace tarvine {

using FyersHsmConnection = FeedConnection;

// The symbol-token call's outcome: no client at all, a failed request, or a body.
struct FyersSymbolTokenReply {
  bool client_built = true;
  std::optional<std::string> body;  // absent when the request failed
};

struct FyersHsmIo {
  std::string hsm_url = FyersEndpoints{}.hsm_url;
  std::string data_base = FyersEndpoints{}.data_base;
  std::function<boost::asio::awaitable<Result<std::unique_ptr<FyersHsmConnection>>>(std::string url)>
      connect;
  std::function<boost::asio::awaitable<FyersSymbolTokenReply>(HttpRequest)> symbol_tokens;
  std::function<boost::asio::awaitable<void>(std::chrono::seconds)> sleep;
  std::function<std::int64_t()> now;  // Unix seconds: receipt times and the token's expiry
  // After this long without a message the stream sends the text "ping" and a
  // WebSocket ping; when another as long brings neither a message nor the
  // pong, the connection is lost (40 s after the last message).
  std::chrono::milliseconds idle_timeout{std::chrono::seconds(20)};
};

// Runs until the stop flag ends it (Offline) or the access token holds no
// usable hsm_key (Error).
boost::asio::awaitable<void> run_fyers_hsm_stream_with(FyersHsmIo io, BrokerCredentials credentials,
                                                       std::vector<WatchlistSymbol> watchlist,
                                                       StopFlag stop, Sender<LiveTick> ticks,
                                                       Sender<StreamStatus> statuses,
                                                       Sender<std::string> log);

}  // namespace tarvine
