// The KiteTicker stream over the WebSocket client of core/net.
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/base/ist.h"
#include "core/base/text.h"
#include "core/brokers/zerodha/kite_ticker.h"
#include "core/net/proxy_tunnel.h"
#include "core/runtime/sleep.h"

namespace tarvine {
namespace {

// The tunnel has no time limits of its own; the whole CONNECT exchange gets this.
constexpr std::chrono::seconds kTunnelLimit{30};

class WebSocketKiteConnection final : public KiteFeedConnection {
 public:
  explicit WebSocketKiteConnection(std::unique_ptr<WebSocket> socket) : socket_(std::move(socket)) {}
  boost::asio::awaitable<Status> send_text(std::string text) override {
    co_return co_await socket_->send_text(std::move(text));
  }
  boost::asio::awaitable<Result<WsMessage>> read(std::chrono::milliseconds timeout,
                                                 const StopFlag& stop) override {
    co_return co_await socket_->read(timeout, stop);
  }

 private:
  std::unique_ptr<WebSocket> socket_;
};

}  // namespace

KiteTickerIo kite_ticker_io(const KiteEndpoints& endpoints) {
  KiteTickerIo io;
  io.wss_url = endpoints.wss_url;
  WsOptions options;
  options.extra_ca_file = endpoints.extra_ca_file;
  io.connect = [options](std::string url, std::string proxy_url)
      -> boost::asio::awaitable<Result<std::unique_ptr<KiteFeedConnection>>> {
    Result<std::unique_ptr<WebSocket>> socket = fail("");
    const std::string proxy = trim(proxy_url);
    if (proxy.empty()) {
      socket = co_await WebSocket::connect(std::move(url), options);
    } else {
      auto tunnel = co_await open_proxy_tunnel(url, proxy, zerodha_tunnel_profile(), kTunnelLimit);
      if (!tunnel) co_return std::move(tunnel).take_error();
      socket = co_await WebSocket::connect_over(std::move(*tunnel), std::move(url), options);
    }
    if (!socket) co_return std::move(socket).take_error();
    co_return std::unique_ptr<KiteFeedConnection>(
        std::make_unique<WebSocketKiteConnection>(std::move(*socket)));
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
  co_await run_kite_ticker_stream_with(kite_ticker_io(endpoints), std::move(credentials),
                                       std::move(watchlist), std::move(stop), std::move(ticks),
                                       std::move(statuses), std::move(log));
}

}  // namespace tarvine
