#pragma once
// One open feed connection as a broker stream uses it. The streams take it
// through their injectable I/O so tests can script a connection; the real one
// wraps a WebSocket. Dropping it drops the connection without a close frame.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "core/base/result.h"
#include "core/net/websocket.h"
#include "core/runtime/stop_flag.h"

namespace tarvine {

class FeedConnection {
 public:
  virtual ~FeedConnection() = default;
  // A stream calls only what its protocol uses; a scripted connection need
  // not provide the rest.
  virtual boost::asio::awaitable<Status> send_text(std::string text);
  virtual boost::asio::awaitable<Status> send_binary(std::string bytes);
  virtual boost::asio::awaitable<Status> ping();
  virtual boost::asio::awaitable<Status> close();
  virtual std::uint64_t pongs_received() const { return 0; }
  // Timeout, Stopped (with a stop flag), Closed, Text or Binary; the peer's
  // pings are answered by the connection itself.
  virtual boost::asio::awaitable<Result<WsMessage>> read(std::chrono::milliseconds timeout,
                                                         const StopFlag& stop) = 0;
};

std::unique_ptr<FeedConnection> wrap_websocket(std::unique_ptr<WebSocket> socket);

}  // namespace tarvine
