#pragma once
// WebSocket client (ws:// and wss://) behind a small interface; Beast stays
// inside websocket.cpp.
//
// Every operation is a coroutine and may be awaited from any executor; the
// socket's own work runs on a private strand. At most one read() and one
// write (send_text, send_binary, ping or close) may be outstanding at a time.
//
// read() never loses a message: a time-out or a raised stop flag only ends
// that call, the frame being received is kept for the next read(). Once
// read() has been called, reading goes on in the background until a message
// waits to be taken, so the peer's pings are answered between read() calls
// too.
//
// TLS verifies the certificate chain (system roots plus the optional extra
// CA, see tls_trust.h) and the host name. A refused upgrade fails with "HTTP error: <status>"
// as in "HTTP error: 403 Forbidden". Error texts carry no URL query.
//
// Destroy a WebSocket while its executor's io_context is still alive.

#include "core/base/result.h"
#include "core/net/http_client.h"
#include "core/runtime/stop_flag.h"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace tarvine {

struct WsOptions {
  std::optional<std::string> extra_ca_file;        // UTF-8 path of a PEM, trusted besides the system roots
  HttpHeaders headers;                             // extra upgrade request headers
  std::chrono::milliseconds timeout{std::chrono::seconds(30)};  // connect + TLS + upgrade
};

struct WsMessage {
  enum class Kind { Text, Binary, Timeout, Stopped, Closed };
  Kind kind = Kind::Timeout;
  std::string data;          // the payload of Text/Binary
  int close_code = 0;        // Closed: the peer's close code (0 when none was given)
  std::string close_reason;  // Closed: the peer's reason text
};

class WebSocket {
 public:
  class Impl;

  // Resolves, connects, runs TLS for wss:// and upgrades.
  static boost::asio::awaitable<Result<std::unique_ptr<WebSocket>>> connect(std::string url,
                                                                              WsOptions options = {});

  // Upgrades over an already open TCP connection (a CONNECT tunnel): TLS
  // first for wss://, then the upgrade for the URL's host and path. A socket
  // on a strand (as open_proxy_tunnel gives it) keeps it and the WebSocket
  // runs there; any other is moved onto a new strand, which fails where the
  // system cannot move a socket between completion ports (Wine 8).
  static boost::asio::awaitable<Result<std::unique_ptr<WebSocket>>> connect_over(
      boost::asio::ip::tcp::socket socket, std::string url, WsOptions options = {});

  ~WebSocket();
  WebSocket(const WebSocket&) = delete;
  WebSocket& operator=(const WebSocket&) = delete;

  boost::asio::awaitable<Status> send_text(std::string text);
  boost::asio::awaitable<Status> send_binary(std::string bytes);
  boost::asio::awaitable<Status> ping(std::string payload = {});

  // Next Text/Binary message; Timeout when none came within `timeout`;
  // Stopped soon after `stop` is raised; Closed when the peer closed the
  // connection. Transport and protocol failures are errors.
  boost::asio::awaitable<Result<WsMessage>> read(std::chrono::milliseconds timeout,
                                                 const StopFlag& stop = {});

  // Sends a close frame and waits (bounded) for the peer's; the socket is
  // shut in any case.
  boost::asio::awaitable<Status> close(int code = 1000, std::string reason = {});

  // Pongs seen so far (answers to ping()).
  std::uint64_t pongs_received() const;

 private:
  explicit WebSocket(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
  std::shared_ptr<Impl> impl_;
};

}  // namespace tarvine
