#pragma once
// Kotak Neo's SFeed live stream: connect (through the CONNECT tunnel of
// proxy_url, or directly only when the environment allows it), authenticate,
// await the session reply, subscribe, ping, decode, reconnect with a back-off
// of 2 s doubling to 60 s. The socket, the sleep and the clocks come in
// through KotakSFeedIo, so the session logic runs in tests without real waits.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "core/base/result.h"
#include "core/brokers/kotak/kotak_endpoints.h"
#include "core/config/records.h"
#include "core/market/live_tick.h"
#include "core/market/stream_status.h"
#include "core/net/feed_connection.h"
#include "core/net/websocket.h"
#include "core/runtime/channel.h"
#include "core/runtime/stop_flag.h"

namespace tarvine {

using KotakFeedConnection = FeedConnection;

struct KotakSFeedIo {
  std::string default_feed_url = KotakEndpoints{}.sfeed_url;
  // Opens the feed URL: through the CONNECT tunnel when `proxy_url` is not
  // empty, else directly.
  std::function<boost::asio::awaitable<Result<std::unique_ptr<KotakFeedConnection>>>(
      std::string url, std::string proxy_url)>
      connect;
  std::function<bool()> allow_direct = direct_egress_allowed;
  // Sleeps the back-off; may end early once `stop` is raised.
  std::function<boost::asio::awaitable<void>(std::chrono::seconds, const StopFlag& stop)> sleep;
  std::function<std::int64_t()> now_millis = [] {  // Unix milliseconds
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
  };
  // Pings go out this often; a whole interval after one without a frame or
  // the pong and the connection is lost (at most two intervals, 40 s, after
  // the last sign of life).
  std::chrono::milliseconds ping_interval{std::chrono::seconds(20)};
  std::function<std::chrono::steady_clock::time_point()> steady_now = std::chrono::steady_clock::now;
  // The session reply must come within this; 0: wait as long as the connection lasts.
  std::chrono::milliseconds session_timeout{std::chrono::seconds(30)};
};

// Runs until the stop flag ends it (Offline), the session is rejected (Error
// "Kotak SFeed rejected session (1120). Re-run TOTP login.") or the UCC or
// session SID is missing (Error). Uses only the enabled rows.
boost::asio::awaitable<void> run_kotak_sfeed_stream_with(KotakSFeedIo io,
                                                         BrokerCredentials credentials,
                                                         std::vector<WatchlistSymbol> watchlist,
                                                         StopFlag stop, Sender<LiveTick> ticks,
                                                         Sender<StreamStatus> statuses,
                                                         Sender<std::string> log);

// WebSocket client (TLS verified, optional extra CA), the Kotak tunnel
// profile, a steady-timer sleep and the system clock.
KotakSFeedIo kotak_sfeed_io(const KotakEndpoints& endpoints);

boost::asio::awaitable<void> run_kotak_sfeed_stream(BrokerCredentials credentials,
                                                    std::vector<WatchlistSymbol> watchlist,
                                                    StopFlag stop, Sender<LiveTick> ticks,
                                                    Sender<StreamStatus> statuses,
                                                    Sender<std::string> log,
                                                    KotakEndpoints endpoints = {});

}  // namespace tarvine
