/*
 * Binds the stream logic to real I/O by filling a FyersHsmIo with callables for connecting,
 * fetching symbol tokens, sleeping and reading the clock. The stream entry point builds that set
 * from the endpoints and hands it on with its own arguments.
 */
#include "core/brokers/fyers/hsm_websocket.h"

#include <boost/asio/thread_pool.hpp>

#include "core/base/ist.h"
#include "core/net/feed_connection.h"
#include "core/net/websocket.h"
#include "core/runtime/blocking.h"
#include "core/runtime/sleep.h"

namespace tarvine {

FyersHsmIo fyers_hsm_io(const FyersEndpoints& endpoints) {
  FyersHsmIo io;
  io.hsm_url = endpoints.hsm_url;
  io.data_base = endpoints.data_base;
  WsOptions options;
  options.extra_ca_file = endpoints.extra_ca_file;
  // The settings are captured by value because the callable outlives this function. The coroutine
  // reads them from the lambda object, so the FyersHsmIo must live until the awaited call is done.
  io.connect = [options](std::string url)
      -> boost::asio::awaitable<Result<std::unique_ptr<FyersHsmConnection>>> {
    auto socket = co_await WebSocket::connect(std::move(url), options);
    if (!socket) co_return std::move(socket).take_error();
    co_return wrap_websocket(std::move(*socket));
  };
  io.symbol_tokens = [ca = endpoints.extra_ca_file](
                         HttpRequest request) -> boost::asio::awaitable<FyersSymbolTokenReply> {
    // The stream has no runtime of its own: curl blocks on a private thread,
    // never on an io thread.
    boost::asio::thread_pool pool(1);
    // Capturing by reference works because this coroutine's frame, which holds `request`, stays
    // suspended until the job has finished.
    auto job = [&]() -> FyersSymbolTokenReply {
      HttpClientOptions options;
      options.timeout_secs = 15;
      options.extra_ca_file = ca;
      auto client = HttpClient::create(std::move(options));
      // The first value says whether a client could be created, the second holds the body if a
      // reply arrived. The HTTP status is not looked at here, so an error page's body is passed on
      // too.
      if (!client) return {false, std::nullopt};
      auto reply = client->perform(request);
      if (!reply) return {true, std::nullopt};
      return {true, std::move(reply->body)};
    };
    auto reply = co_await detail::run_on_pool(pool.get_executor(), std::move(job));
    // The job is over by now, so the join only waits for the idle thread to end.
    pool.join();
    co_return reply;
  };
  io.sleep = [](std::chrono::seconds delay) { return sleep_for(delay); };
  io.now = [] { return ist::now_unix_secs(); };
  return io;
}

boost::asio::awaitable<void> run_fyers_hsm_stream(BrokerCredentials credentials,
                                                  std::vector<WatchlistSymbol> watchlist,
                                                  StopFlag stop, Sender<LiveTick> ticks,
                                                  Sender<StreamStatus> statuses,
                                                  Sender<std::string> log,
                                                  FyersEndpoints endpoints) {
  co_await run_fyers_hsm_stream_with(fyers_hsm_io(endpoints), std::move(credentials),
                                     std::move(watchlist), std::move(stop), std::move(ticks),
                                     std::move(statuses), std::move(log));
}

}  // namespace tarvine
