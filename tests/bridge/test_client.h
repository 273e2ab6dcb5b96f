#pragma once
// A plain blocking loopback client with time-outs, for driving the plugin
// server the way the data plugin does.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace tarvine::testing {

class TestClient {
 public:
  // `rcvbuf` > 0 shrinks the receive buffer (set before connecting so the
  // advertised window stays small too).
  static std::optional<TestClient> connect(std::uint16_t port, int rcvbuf = 0) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return std::nullopt;
    TestClient client(fd);
    if (rcvbuf > 0) ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return std::nullopt;
    return client;
  }

  TestClient(TestClient&& o) noexcept : fd_(std::exchange(o.fd_, -1)), buf_(std::move(o.buf_)) {}
  TestClient& operator=(TestClient&&) = delete;
  ~TestClient() {
    if (fd_ >= 0) ::close(fd_);
  }

  bool send(std::string_view data) {
    while (!data.empty()) {
      const ssize_t n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }

  void shutdown_write() { ::shutdown(fd_, SHUT_WR); }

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
  explicit TestClient(int fd) : fd_(fd) {}

  // >0 bytes read, 0 closed (end of stream or reset), -1 time-out.
  int fill(std::chrono::steady_clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return -1;
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return -1;
    char tmp[65536];
    const ssize_t n = ::recv(fd_, tmp, sizeof tmp, 0);
    if (n <= 0) return 0;
    buf_.append(tmp, static_cast<std::size_t>(n));
    return 1;
  }

  int fd_;
  std::string buf_;
};

}  // namespace tarvine::testing
