#include "core/brokers/dhan/feed_websocket.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/base/ist.h"
#include "core/net/websocket.h"
#include "core/runtime/sleep.h"

namespace tarvine {
namespace {

class WebSocketFeedConnection final : public DhanFeedConnection {
 public:
  explicit WebSocketFeedConnection(std::unique_ptr<WebSocket> socket) : socket_(std::move(socket)) {}
  boost::asio::awaitable<Status> send_text(std::string text) override {
    co_return co_await socket_->send_text(std::move(text));
  }
  boost::asio::awaitable<Status> ping() override { co_return co_await socket_->ping(); }
  boost::asio::awaitable<Result<WsMessage>> read(std::chrono::milliseconds timeout,
                                                 const StopFlag& stop) override {
    co_return co_await socket_->read(timeout, stop);
  }
  std::uint64_t pongs_received() const override { return socket_->pongs_received(); }

 private:
  std::unique_ptr<WebSocket> socket_;
};

}  // namespace

DhanFeedIo dhan_feed_io(const DhanEndpoints& endpoints) {
  DhanFeedIo io;
  io.feed_base = endpoints.feed_base;
  WsOptions options;
  options.extra_ca_file = endpoints.extra_ca_file;
  io.connect = [options](std::string url)
      -> boost::asio::awaitable<Result<std::unique_ptr<DhanFeedConnection>>> {
    auto socket = co_await WebSocket::connect(std::move(url), options);
    if (!socket) co_return std::move(socket).take_error();
    co_return std::unique_ptr<DhanFeedConnection>(
        std::make_unique<WebSocketFeedConnection>(std::move(*socket)));
  };
  io.sleep = [](std::chrono::seconds delay) { return sleep_for(delay); };
  io.now = [] { return ist::now_unix_secs(); };
  return io;
}

boost::asio::awaitable<void> run_dhan_feed(BrokerCredentials credentials,
                                           std::vector<WatchlistSymbol> watchlist, StopFlag stop,
                                           Sender<LiveTick> ticks, Sender<StreamStatus> statuses,
                                           Sender<std::string> log, DhanEndpoints endpoints) {
  co_await run_dhan_feed_with(dhan_feed_io(endpoints), std::move(credentials),
                              std::move(watchlist), std::move(stop), std::move(ticks),
                              std::move(statuses), std::move(log));
}

}  // namespace tarvine
