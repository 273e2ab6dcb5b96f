// The KiteTicker stream over the WebSocket client of core/net.

#include "core/base/ist.h"
#include "core/base/text.h"
#include "core/brokers/zerodha/kite_ticker.h"
#include "core/net/feed_connection.h"
#include "core/net/proxy_tunnel.h"
#include "core/runtime/sleep.h"

namespace tarvine {

namespace {

// The tunnel has no time limits of its own; the whole CONNECT exchange gets this.
constexpr std::chrono::seconds kTunnelLimit{30};

}  // namespace

// Fills in the real network, sleep and clock for the session logic. The options are copied into
// the connect closure, so `endpoints` may go away once this returns.
KiteTickerIo kite_ticker_io(const KiteEndpoints& endpoints) {
  KiteTickerIo io;
  io.wss_url = endpoints.wss_url;
  WsOptions options;
  options.extra_ca_file = endpoints.extra_ca_file;
  // A coroutine lambda reads its captures from the closure, not from its own frame, so the
  // KiteTickerIo must stay alive while a connect is pending.
  io.connect = [options](std::string url, std::string proxy_url)
      -> boost::asio::awaitable<Result<std::unique_ptr<KiteFeedConnection>>> {
    // A placeholder error; each branch below replaces it or returns before it is read.
    Result<std::unique_ptr<WebSocket>> socket = fail("");
    const std::string proxy = trim(proxy_url);
    if (proxy.empty()) {
      socket = co_await WebSocket::connect(std::move(url), options);
    } else {
      // The url is passed without a move because the WebSocket handshake over the tunnel still
      // needs it.
      auto tunnel = co_await open_proxy_tunnel(url, proxy, zerodha_tunnel_profile(), kTunnelLimit);
      if (!tunnel) co_return std::move(tunnel).take_error();
      socket = co_await WebSocket::connect_over(std::move(*tunnel), std::move(url), options);
    }
    if (!socket) co_return std::move(socket).take_error();
    // Wrapped so that the session works with the FeedConnection interface rather than the socket
    // type.
    co_return wrap_websocket(std::move(*socket));
  };
  io.sleep = [](std::chrono::seconds delay) { return sleep_for(delay); };
  io.now = [] { return ist::now_unix_secs(); };
  return io;
}

boost::asio::awaitable<void> run_kite_ticker_stream(BrokerCredentials credentials,
                                                    std::vector<WatchlistSymbol> watchlist,
                                                    StopFlag stop, Sender<LiveTick> ticks,
                                                    Sender<StreamStatus> statuses,
                                                    Sender<std::string> log,
                                                    KiteEndpoints endpoints) {
  // The production entry differs from the testable one only in the KiteTickerIo it supplies;
  // statuses and errors come from the inner coroutine.
  co_await run_kite_ticker_stream_with(kite_ticker_io(endpoints), std::move(credentials),
                                       std::move(watchlist), std::move(stop), std::move(ticks),
                                       std::move(statuses), std::move(log));
}

}  // namespace tarvine
