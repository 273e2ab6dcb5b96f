// The SFeed stream over the WebSocket client of core/net.
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/brokers/kotak/sfeed_stream.h"
#include "core/net/feed_connection.h"
#include "core/net/proxy_tunnel.h"

namespace tarvine {

namespace {

// The tunnel has no time limits of its own; the whole CONNECT exchange gets this.
constexpr std::chrono::seconds kTunnelLimit{30};
// The back-off sleep looks at the stop flag this often.
constexpr std::chrono::milliseconds kStopPoll{250};

}  // namespace

// Fills in the two hooks that need real I/O, connect and sleep, and copies the feed URL and the
// direct-egress check from the endpoints. The clocks, ping interval and session time-out keep the
// defaults of KotakSFeedIo.
KotakSFeedIo kotak_sfeed_io(const KotakEndpoints& endpoints) {
  KotakSFeedIo io;
  io.default_feed_url = endpoints.sfeed_url;
  io.allow_direct = endpoints.net.allow_direct;
  WsOptions options;
  options.extra_ca_file = endpoints.net.extra_ca_file;
  // The options are captured by value because the lambda outlives this function. A lambda
  // coroutine reads its captures through the closure object, so the std::function holding it must
  // stay alive until the awaited connect is done. An empty proxy_url goes direct here without
  // asking allow_direct.
  io.connect = [options](std::string url, std::string proxy_url)
      -> boost::asio::awaitable<Result<std::unique_ptr<KotakFeedConnection>>> {
    Result<std::unique_ptr<WebSocket>> socket = fail("");
    if (proxy_url.empty()) {
      socket = co_await WebSocket::connect(std::move(url), options);
    } else {
      // The URL is passed as an lvalue since it is needed again for the WebSocket handshake, which
      // runs over the tunnel and may then consume it.
      auto tunnel = co_await open_proxy_tunnel(url, proxy_url, kotak_tunnel_profile(), kTunnelLimit);
      if (!tunnel) co_return std::move(tunnel).take_error();
      socket = co_await WebSocket::connect_over(std::move(*tunnel), std::move(url), options);
    }
    if (!socket) co_return std::move(socket).take_error();
    co_return wrap_websocket(std::move(*socket));
  };
  // Sleeps in slices of at most kStopPoll against a fixed deadline, so slices that overrun do not
  // add up. With a 2 s delay and the stop flag raised after 0.6 s, the loop ends at about 0.75 s.
  io.sleep = [](std::chrono::seconds delay, const StopFlag& stop) -> boost::asio::awaitable<void> {
    boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor);
    const auto until = std::chrono::steady_clock::now() + delay;
    while (std::chrono::steady_clock::now() < until && !is_raised(stop)) {
      // The last slice shrinks to the time left. With as_tuple a timer error comes back as a value
      // instead of an exception, and the loop condition alone decides when to end.
      timer.expires_after(std::min<std::chrono::steady_clock::duration>(
          kStopPoll, until - std::chrono::steady_clock::now()));
      (void)co_await timer.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
    }
  };
  return io;
}

boost::asio::awaitable<void> run_kotak_sfeed_stream(BrokerCredentials credentials,
                                                    std::vector<WatchlistSymbol> watchlist,
                                                    StopFlag stop, Sender<LiveTick> ticks,
                                                    Sender<StreamStatus> statuses,
                                                    Sender<std::string> log,
                                                    KotakEndpoints endpoints) {
  co_await run_kotak_sfeed_stream_with(kotak_sfeed_io(endpoints), std::move(credentials),
                                       std::move(watchlist), std::move(stop), std::move(ticks),
                                       std::move(statuses), std::move(log));
}

}  // namespace tarvine
