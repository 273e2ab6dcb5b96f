/*
 * Binds the feed session to the real socket, timer and clock: dhan_feed_io fills the callbacks,
 * and run_dhan_feed passes them on with the credentials, watchlist, stop flag and channels it was
 * given.
 */
#include "core/brokers/dhan/feed_websocket.h"

#include "core/base/ist.h"
#include "core/net/feed_connection.h"
#include "core/net/websocket.h"
#include "core/runtime/sleep.h"

namespace tarvine {

DhanFeedIo dhan_feed_io(const DhanEndpoints& endpoints) {
  DhanFeedIo io;
  io.feed_base = endpoints.feed_base;
  WsOptions options;
  options.extra_ca_file = endpoints.extra_ca_file;
  // Captured by value, since the callback is used after this function has returned. The coroutine
  // reads the options from the closure, not from its own frame, so the closure has to stay alive
  // while a connect is pending.
  io.connect = [options](std::string url)
      -> boost::asio::awaitable<Result<std::unique_ptr<DhanFeedConnection>>> {
    auto socket = co_await WebSocket::connect(std::move(url), options);
    if (!socket) co_return std::move(socket).take_error();
    co_return wrap_websocket(std::move(*socket));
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
