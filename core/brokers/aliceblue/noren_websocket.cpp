// The NorenWS stream over the WebSocket and HTTP clients of core/net.
#include <boost/asio/thread_pool.hpp>

#include "core/base/ist.h"
#include "core/brokers/aliceblue/noren_stream.h"
#include "core/net/feed_connection.h"
#include "core/runtime/blocking.h"
#include "core/runtime/sleep.h"

namespace tarvine {

namespace {

constexpr int kNorenRestTimeoutSecs = 15;

// The stream has no runtime of its own: curl blocks on this thread, never on
// an io thread. Shared by the io's copies, joined with the last of them.
struct RestThread {
  // One thread means the REST calls of an io and its copies run one after another; a second
  // request waits until the first has finished or timed out.
  boost::asio::thread_pool pool{1};
  std::optional<std::string> extra_ca_file;
  // Joining lets a request already handed over run to its end, so dropping the last copy can block
  // the dropping thread for as long as that request takes.
  ~RestThread() { pool.join(); }
};

}  // namespace

NorenWsIo noren_ws_io(const AliceBlueEndpoints& endpoints) {
  NorenWsIo io;
  io.api_base = endpoints.api_base;
  io.ws_url = endpoints.noren_ws_url;
  WsOptions options;
  options.extra_ca_file = endpoints.extra_ca_file;
  // A coroutine lambda keeps its captures in the closure, not in the coroutine frame, so the io
  // must stay alive until the returned awaitable has finished. The same holds for http below.
  io.connect = [options](std::string url)
      -> boost::asio::awaitable<Result<std::unique_ptr<NorenConnection>>> {
    auto socket = co_await WebSocket::connect(std::move(url), options);
    if (!socket) co_return std::move(socket).take_error();
    co_return wrap_websocket(std::move(*socket));
  };
  auto rest = std::make_shared<RestThread>();
  rest->extra_ca_file = endpoints.extra_ca_file;
  io.http = [rest](HttpRequest request) -> boost::asio::awaitable<Result<HttpResponse>> {
    // The request is borrowed from this coroutine's frame, which stays suspended at the co_await
    // while the pool thread works. The job must therefore be awaited here and not merely posted.
    auto job = [&request, ca = rest->extra_ca_file]() -> Result<HttpResponse> {
      HttpClientOptions options;
      options.timeout_secs = kNorenRestTimeoutSecs;
      options.extra_ca_file = ca;
      auto client = HttpClient::create(std::move(options));
      if (!client) return std::move(client).take_error();
      return client->perform(request);
    };
    co_return co_await detail::run_on_pool(rest->pool.get_executor(), std::move(job));
  };
  io.sleep = [](std::chrono::seconds delay) { return sleep_for(delay); };
  io.now = [] { return ist::now_unix_secs(); };
  return io;
}

// The parameters are taken by value because a coroutine body may run after the caller's variables
// are gone; the frame then owns them.
boost::asio::awaitable<void> run_noren_ws_stream(BrokerCredentials credentials,
                                                 std::vector<WatchlistSymbol> watchlist,
                                                 StopFlag stop, Sender<LiveTick> ticks,
                                                 Sender<StreamStatus> statuses,
                                                 Sender<std::string> log,
                                                 AliceBlueEndpoints endpoints) {
  co_await run_noren_ws_stream_with(noren_ws_io(endpoints), std::move(credentials),
                                    std::move(watchlist), std::move(stop), std::move(ticks),
                                    std::move(statuses), std::move(log));
}

}  // namespace tarvine
