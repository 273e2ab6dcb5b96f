#include "core/brokers/upstox/feed_websocket.h"

#include <boost/asio/thread_pool.hpp>

#include "core/base/ist.h"
#include "core/net/feed_connection.h"
#include "core/net/http_client.h"
#include "core/net/websocket.h"
#include "core/runtime/blocking.h"
#include "core/runtime/sleep.h"

namespace tarvine {

namespace {

// The authorize client and the one thread its blocking requests run on, kept
// for the stream's whole life.
struct AuthorizeClient {
  explicit AuthorizeClient(const UpstoxEndpoints& endpoints) {
    HttpClientOptions options;
    options.timeout_secs = 15;
    options.extra_ca_file = endpoints.extra_ca_file;
    auto built = HttpClient::create(options);
    if (!built) built = HttpClient::create(HttpClientOptions{});
    if (built) client.emplace(std::move(*built));
  }
  std::optional<HttpClient> client;
  // Declared last, so it is joined before the client it uses goes away.
  boost::asio::thread_pool pool{1};
};

}  // namespace

UpstoxFeedIo upstox_feed_io(const UpstoxEndpoints& endpoints) {
  UpstoxFeedIo io;
  io.v3_base = endpoints.v3_base;
  auto http = std::make_shared<AuthorizeClient>(endpoints);
  io.authorize = [http](std::string url, std::string token) -> boost::asio::awaitable<Result<std::string>> {
    if (!http->client) co_return fail("HTTP client unavailable");
    // The job holds no share of `http`: it must never be the last owner, whose
    // release on the pool's own thread would join that thread.
    auto job = [client = &*http->client, url = std::move(url),
                token = std::move(token)]() -> Result<std::string> {
      auto reply = client->perform(HttpRequest::get(
          url, {{"Authorization", "Bearer " + token}, {"Accept", "application/json"}}));
      if (!reply) return std::move(reply).take_error();
      return std::move(reply->body);
    };
    co_return co_await detail::run_on_pool(http->pool.get_executor(), std::move(job));
  };
  WsOptions options;
  options.extra_ca_file = endpoints.extra_ca_file;
  io.connect = [options](std::string url)
      -> boost::asio::awaitable<Result<std::unique_ptr<UpstoxFeedConnection>>> {
    auto socket = co_await WebSocket::connect(std::move(url), options);
    if (!socket) co_return std::move(socket).take_error();
    co_return wrap_websocket(std::move(*socket));
  };
  io.sleep = [](std::chrono::seconds delay) { return sleep_for(delay); };
  io.now = [] { return ist::now_unix_secs(); };
  return io;
}

boost::asio::awaitable<void> run_upstox_v3_stream(BrokerCredentials credentials,
                                                  std::vector<WatchlistSymbol> watchlist,
                                                  StopFlag stop, Sender<LiveTick> ticks,
                                                  Sender<StreamStatus> statuses,
                                                  Sender<std::string> log,
                                                  UpstoxEndpoints endpoints) {
  co_await run_upstox_v3_stream_with(upstox_feed_io(endpoints), std::move(credentials),
                                     std::move(watchlist), std::move(stop), std::move(ticks),
                                     std::move(statuses), std::move(log));
}

}  // namespace tarvine
