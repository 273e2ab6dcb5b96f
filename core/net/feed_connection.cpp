/*
 * Provides the fallback behaviour of a feed connection and the adapter that forwards each call to
 * a WebSocket. In the base class, sending and pinging yield an error naming the action, while
 * close succeeds, so a connection that implements only read can still be closed.
 */
#include "core/net/feed_connection.h"

namespace tarvine {
namespace {

Status unsupported(const char* what) {
  return fail(std::string("This feed connection cannot ") + what);
}

class WebSocketFeedConnection final : public FeedConnection {
 public:
  explicit WebSocketFeedConnection(std::unique_ptr<WebSocket> socket) : socket_(std::move(socket)) {}
  boost::asio::awaitable<Status> send_text(std::string text) override {
    co_return co_await socket_->send_text(std::move(text));
  }
  boost::asio::awaitable<Status> send_binary(std::string bytes) override {
    co_return co_await socket_->send_binary(std::move(bytes));
  }
  boost::asio::awaitable<Status> ping() override { co_return co_await socket_->ping(); }
  boost::asio::awaitable<Status> close() override { co_return co_await socket_->close(); }
  std::uint64_t pongs_received() const override { return socket_->pongs_received(); }
  boost::asio::awaitable<Result<WsMessage>> read(std::chrono::milliseconds timeout,
                                                 const StopFlag& stop) override {
    // The stop flag is held by reference while this coroutine is suspended, so it must outlive the
    // awaited read.
    co_return co_await socket_->read(timeout, stop);
  }

 private:
  // Sole owner of the socket. It is dereferenced without a check, so wrap_websocket must be given
  // a non-null pointer.
  std::unique_ptr<WebSocket> socket_;
};

}  // namespace

boost::asio::awaitable<Status> FeedConnection::send_text(std::string) {
  co_return unsupported("send text");
}
boost::asio::awaitable<Status> FeedConnection::send_binary(std::string) {
  co_return unsupported("send binary messages");
}
boost::asio::awaitable<Status> FeedConnection::ping() { co_return unsupported("ping"); }
boost::asio::awaitable<Status> FeedConnection::close() { co_return ok_status(); }

std::unique_ptr<FeedConnection> wrap_websocket(std::unique_ptr<WebSocket> socket) {
  return std::make_unique<WebSocketFeedConnection>(std::move(socket));
}

}  // namespace tarvine
