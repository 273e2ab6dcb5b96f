#pragma once
// A one-reply-per-connection HTTP server on 127.0.0.1 that writes exactly the
// bytes it is given: replies without Content-Length, bodies cut short, and
// bodies of a given length made on the fly.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

namespace tarvine::test {

class RawServer {
 public:
  // `head` is the status line and headers (ending in a blank line); then
  // `body_size` bytes from `byte_at` are written and the connection closed.
  RawServer(std::string head, std::uint64_t body_size, std::function<char(std::uint64_t)> byte_at)
      : head_(std::move(head)), body_size_(body_size), byte_at_(std::move(byte_at)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd_, 4);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~RawServer() {
    stop_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
  }
  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  int connections() const { return connections_; }

 private:
  void serve() {
    while (!stop_) {
      const int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) return;
      ++connections_;
      std::string request;
      char buf[4096];
      while (request.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = ::recv(c, buf, sizeof buf, 0);
        if (n <= 0) break;
        request.append(buf, static_cast<std::size_t>(n));
      }
      bool ok = write_all(c, head_);
      std::string chunk;
      for (std::uint64_t i = 0; ok && i < body_size_;) {
        chunk.clear();
        for (; i < body_size_ && chunk.size() < 65536; ++i) chunk.push_back(byte_at_(i));
        ok = write_all(c, chunk);
      }
      ::shutdown(c, SHUT_WR);
      ::close(c);
    }
  }
  static bool write_all(int c, const std::string& data) {
    std::size_t off = 0;
    while (off < data.size()) {
      const ssize_t n = ::send(c, data.data() + off, data.size() - off, MSG_NOSIGNAL);
      if (n <= 0) return false;
      off += static_cast<std::size_t>(n);
    }
    return true;
  }

  std::string head_;
  std::uint64_t body_size_;
  std::function<char(std::uint64_t)> byte_at_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  std::thread thread_;
};

}  // namespace tarvine::test
