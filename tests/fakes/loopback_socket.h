#pragma once
// A plain blocking TCP socket on 127.0.0.1 for tests, over Winsock or POSIX
// sockets: what the tests' hand-made clients and one-shot servers need, with
// waits bounded by a time-out. Header-only so any test program can use it.

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>

namespace tarvine::testing {

class LoopbackSocket {
 public:
#ifdef _WIN32
  using Native = SOCKET;
  static constexpr Native kNone = INVALID_SOCKET;
#else
  using Native = int;
  static constexpr Native kNone = -1;
#endif

  LoopbackSocket() = default;
  LoopbackSocket(LoopbackSocket&& o) noexcept : s_(std::exchange(o.s_, kNone)) {}
  LoopbackSocket& operator=(LoopbackSocket&& o) noexcept {
    if (this != &o) {
      close();
      s_ = std::exchange(o.s_, kNone);
    }
    return *this;
  }
  LoopbackSocket(const LoopbackSocket&) = delete;
  LoopbackSocket& operator=(const LoopbackSocket&) = delete;
  ~LoopbackSocket() { close(); }

  bool valid() const { return s_ != kNone; }

  // A fresh socket (not yet bound or connected); invalid when none was made.
  static LoopbackSocket make() {
    system_ready();
    LoopbackSocket s;
    s.s_ = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    return s;
  }

  // `rcvbuf` > 0 shrinks the receive buffer first (so the advertised window
  // stays small too). Invalid on failure.
  static LoopbackSocket connect_to(std::uint16_t port, int rcvbuf = 0) {
    LoopbackSocket s = make();
    if (!s.valid()) return s;
    if (rcvbuf > 0) s.set_option(SOL_SOCKET, SO_RCVBUF, rcvbuf);
    const sockaddr_in addr = loopback(port);
    if (::connect(s.s_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) s.close();
    return s;
  }

  // Binds 127.0.0.1:`port` (0 = any free port) and listens; false on failure.
  bool bind_and_listen(std::uint16_t port = 0, int backlog = 8) {
    const sockaddr_in addr = loopback(port);
    return valid() && ::bind(s_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0 &&
           ::listen(s_, backlog) == 0;
  }

  static LoopbackSocket listen_on(std::uint16_t port = 0) {
    LoopbackSocket s = make();
    if (!s.bind_and_listen(port)) s.close();
    return s;
  }

  // Invalid when the listener was closed.
  LoopbackSocket accept() const {
    LoopbackSocket c;
    c.s_ = ::accept(s_, nullptr, nullptr);
    return c;
  }

  std::uint16_t local_port() const {
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    if (::getsockname(s_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return 0;
    return ntohs(addr.sin_port);
  }

  bool set_option(int level, int name, int value) {
    return ::setsockopt(s_, level, name, reinterpret_cast<const char*>(&value), sizeof value) == 0;
  }

  // Bytes moved (> 0), 0 at the peer's end of stream, < 0 on an error.
  long send_some(std::string_view data) {
#ifdef _WIN32
    return ::send(s_, data.data(), static_cast<int>(std::min<std::size_t>(data.size(), 1 << 30)), 0);
#else
    return static_cast<long>(::send(s_, data.data(), data.size(), MSG_NOSIGNAL));
#endif
  }
  long recv_some(char* buffer, std::size_t size) {
#ifdef _WIN32
    return ::recv(s_, buffer, static_cast<int>(std::min<std::size_t>(size, 1 << 30)), 0);
#else
    return static_cast<long>(::recv(s_, buffer, size, 0));
#endif
  }

  bool send_all(std::string_view data) {
    while (!data.empty()) {
      const long n = send_some(data);
      if (n <= 0) return false;
      data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }

  // True when a read would not block (data, end of stream or an error)
  // before the time-out.
  bool wait_readable(std::chrono::milliseconds timeout) const {
    const int ms = static_cast<int>(std::max<std::chrono::milliseconds::rep>(timeout.count(), 0));
#ifdef _WIN32
    WSAPOLLFD p{s_, POLLRDNORM, 0};
    return ::WSAPoll(&p, 1, ms) > 0;
#else
    pollfd p{s_, POLLIN, 0};
    return ::poll(&p, 1, ms) > 0;
#endif
  }

  void shutdown_write() {
#ifdef _WIN32
    ::shutdown(s_, SD_SEND);
#else
    ::shutdown(s_, SHUT_WR);
#endif
  }

  // Wakes a thread blocked in accept() or recv() on this socket.
  void shutdown_both() {
#ifdef _WIN32
    ::shutdown(s_, SD_BOTH);
#else
    ::shutdown(s_, SHUT_RDWR);
#endif
  }

  void close() {
    if (s_ == kNone) return;
#ifdef _WIN32
    ::closesocket(s_);
#else
    ::close(s_);
#endif
    s_ = kNone;
  }

 private:
  static sockaddr_in loopback(std::uint16_t port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return addr;
  }

  // Winsock wants one WSAStartup per process before any socket call.
  static void system_ready() {
#ifdef _WIN32
    static const bool started = [] {
      WSADATA data;
      return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    (void)started;
#endif
  }

  Native s_ = kNone;
};

}  // namespace tarvine::testing
