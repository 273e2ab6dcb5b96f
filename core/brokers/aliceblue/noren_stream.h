#pragma once
// AliceBlue's NorenWS live stream: renew the session over REST, connect,
// authenticate with the hashed session token, subscribe in batches, keep
// alive, decode, reconnect. The socket, the REST calls, the sleep and the
// clock come in through NorenWsIo, so the session logic runs in tests
// without a network or real waits.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "core/base/result.h"
#include "core/brokers/aliceblue/endpoints.h"
#include "core/config/records.h"
#include "core/market/live_tick.h"
#include "core/market/stream_status.h"
#include "core/net/feed_connection.h"
#include "core/net/http_client.h"
#include "core/net/websocket.h"
#include "core/runtime/channel.h"
#include "core/runtime/stop_flag.h"

namespace tarvine {

using NorenConnection = FeedConnection;

struct NorenWsIo {
  std::string api_base = AliceBlueEndpoints{}.api_base;
  std::string ws_url = AliceBlueEndpoints{}.noren_ws_url;
  std::function<boost::asio::awaitable<Result<std::unique_ptr<NorenConnection>>>(std::string url)>
      connect;
  // One REST request with a 15-second client; a client that cannot be built
  // or a failed transfer is an error, any HTTP status a response.
  std::function<boost::asio::awaitable<Result<HttpResponse>>(HttpRequest)> http;
  std::function<boost::asio::awaitable<void>(std::chrono::seconds)> sleep;
  std::function<std::int64_t()> now;  // Unix seconds of a message's receipt
  std::chrono::milliseconds handshake_timeout{std::chrono::seconds(30)};
  // The heartbeat and a WebSocket ping go out this often; a whole interval
  // after one without a message or the pong and the connection is lost
  // (at most two intervals, 90 s, after the last sign of life).
  std::chrono::milliseconds heartbeat_interval{std::chrono::seconds(45)};
  std::function<std::chrono::steady_clock::time_point()> steady_now = std::chrono::steady_clock::now;
};

// True when `text` holds 401 as a number of its own (not inside a port such as 14012).
bool mentions_http_401(std::string_view text);

// The NorenWS session's user id: createWsSess for the configured user id (or
// the profile's client id), with one retry under the profile's client id.
boost::asio::awaitable<Result<std::string>> create_noren_ws_session(const NorenWsIo& io,
                                                                    const BrokerCredentials& credentials);

// Runs until the stop flag ends it (Offline), a session error naming HTTP
// 401 or a rejected handshake ends it (Error). Uses only the enabled rows.
boost::asio::awaitable<void> run_noren_ws_stream_with(NorenWsIo io, BrokerCredentials credentials,
                                                      std::vector<WatchlistSymbol> watchlist,
                                                      StopFlag stop, Sender<LiveTick> ticks,
                                                      Sender<StreamStatus> statuses,
                                                      Sender<std::string> log);

// TLS WebSocket without proxy or extra headers, REST on a private blocking
// thread, a steady-timer sleep and the system clock.
NorenWsIo noren_ws_io(const AliceBlueEndpoints& endpoints);

// The live-feed task of AliceBlue (see run_noren_ws_stream_with).
boost::asio::awaitable<void> run_noren_ws_stream(BrokerCredentials credentials,
                                                 std::vector<WatchlistSymbol> watchlist,
                                                 StopFlag stop, Sender<LiveTick> ticks,
                                                 Sender<StreamStatus> statuses,
                                                 Sender<std::string> log,
                                                 AliceBlueEndpoints endpoints = {});

}  // namespace tarvine
