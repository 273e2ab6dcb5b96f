#pragma once
// A plain blocking loopback client with time-outs, for driving the plugin
// server the way the data plugin does.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "tests/fakes/loopback_socket.h"

namespace tarvine::testing {

class TestClient {
 public:
  // `rcvbuf` > 0 shrinks the receive buffer (set before connecting so the
  // advertised window stays small too).
  static std::optional<TestClient> connect(std::uint16_t port, int rcvbuf = 0) {
    LoopbackSocket socket = LoopbackSocket::connect_to(port, rcvbuf);
    if (!socket.valid()) return std::nullopt;
    return TestClient(std::move(socket));
  }

  bool send(std::string_view data) { return socket_.send_all(data); }

  void shutdown_write() { socket_.shutdown_write(); }

  // Exactly `n` bytes, or what arrived before the time-out or the close.
  std::string read_exact(std::size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (buf_.size() < n && fill(deadline) > 0) {
    }
    const std::size_t take = std::min(n, buf_.size());
    std::string out = buf_.substr(0, take);
    buf_.erase(0, take);
    return out;
  }

  // One line with its "\n"; nullopt on time-out or close.
  std::optional<std::string> read_line(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      const auto pos = buf_.find('\n');
      if (pos != std::string::npos) {
        std::string line = buf_.substr(0, pos + 1);
        buf_.erase(0, pos + 1);
        return line;
      }
      if (fill(deadline) <= 0) return std::nullopt;
    }
  }

  // Reads everything until the peer closes; false on time-out. `rest` gets
  // what arrived (after anything already taken).
  bool wait_closed(std::chrono::milliseconds timeout, std::string* rest = nullptr) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    int r = 0;
    while ((r = fill(deadline)) > 0) {
    }
    if (rest) *rest = std::move(buf_);
    buf_.clear();
    return r == 0;
  }

 private:
  explicit TestClient(LoopbackSocket socket) : socket_(std::move(socket)) {}

  // >0 bytes read, 0 closed (end of stream or reset), -1 time-out.
  int fill(std::chrono::steady_clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !socket_.wait_readable(left)) return -1;
    char tmp[65536];
    const long n = socket_.recv_some(tmp, sizeof tmp);
    if (n <= 0) return 0;
    buf_.append(tmp, static_cast<std::size_t>(n));
    return 1;
  }

  LoopbackSocket socket_;
  std::string buf_;
};

}  // namespace tarvine::testing
