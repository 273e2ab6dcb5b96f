#pragma once
// Zerodha's KiteTicker live stream: connect (directly or through the CONNECT
// tunnel), subscribe in full mode, decode, reconnect. The socket, the sleep
// and the clock come in through KiteTickerIo, so the session logic runs in
// tests without a network or real waits.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "core/base/result.h"
#include "core/brokers/zerodha/endpoints.h"
#include "core/config/records.h"
#include "core/market/live_tick.h"
#include "core/market/stream_status.h"
#include "core/net/feed_connection.h"
#include "core/net/websocket.h"
#include "core/runtime/channel.h"
#include "core/runtime/stop_flag.h"

namespace tarvine {

inline constexpr std::string_view kKiteMissingCredentials =
    "Zerodha API Key and Access Token are required";
inline constexpr std::string_view kKiteRejected =
    "Zerodha WS rejected (403 - verify Kite Connect Paid subscription & token)";

using KiteFeedConnection = FeedConnection;

struct KiteTickerIo {
  std::string wss_url = KiteEndpoints{}.wss_url;
  // Opens the stream URL; through the CONNECT tunnel when the trimmed proxy is not empty.
  std::function<boost::asio::awaitable<Result<std::unique_ptr<KiteFeedConnection>>>(
      std::string url, std::string proxy_url)>
      connect;
  std::function<boost::asio::awaitable<void>(std::chrono::seconds)> sleep;
  std::function<std::int64_t()> now;  // Unix seconds of a frame's receipt
  // The server sends a heartbeat every second (its own client gives up after
  // 5 s of silence): this long without any message and the connection is lost.
  std::chrono::milliseconds idle_timeout{std::chrono::seconds(10)};
};

// "no message for 10 s": why a silent connection was given up.
std::string kite_idle_error(std::chrono::milliseconds idle);

// "{wss_url}?api_key={}&access_token={}", values inserted as they are.
std::string kite_stream_url(std::string_view wss_url, std::string_view api_key,
                            std::string_view access_token);

// True when `text` holds 403 as a number of its own (not inside a port such as 14031).
bool mentions_http_403(std::string_view text);

// Runs until the stop flag ends it (Offline) or it gives up (Error: missing
// credentials, HTTP 403). Uses only the enabled rows.
boost::asio::awaitable<void> run_kite_ticker_stream_with(KiteTickerIo io,
                                                         BrokerCredentials credentials,
                                                         std::vector<WatchlistSymbol> watchlist,
                                                         StopFlag stop, Sender<LiveTick> ticks,
                                                         Sender<StreamStatus> statuses,
                                                         Sender<std::string> log);

// WebSocket client (TLS verified, optional extra CA), the Zerodha tunnel
// profile, a steady-timer sleep and the system clock.
KiteTickerIo kite_ticker_io(const KiteEndpoints& endpoints);

boost::asio::awaitable<void> run_kite_ticker_stream(BrokerCredentials credentials,
                                                    std::vector<WatchlistSymbol> watchlist,
                                                    StopFlag stop, Sender<LiveTick> ticks,
                                                    Sender<StreamStatus> statuses,
                                                    Sender<std::string> log,
                                                    KiteEndpoints endpoints = {});

}  // namespace tarvine
