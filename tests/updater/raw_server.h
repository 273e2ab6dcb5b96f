#pragma once
// A one-reply-per-connection HTTP server on 127.0.0.1 that writes exactly the
// bytes it is given: replies without Content-Length, bodies cut short, and
// bodies of a given length made on the fly.

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "tests/fakes/loopback_socket.h"

namespace tarvine::test {

class RawServer {
 public:
  // `head` is the status line and headers (ending in a blank line); then
  // `body_size` bytes from `byte_at` are written and the connection closed.
  RawServer(std::string head, std::uint64_t body_size, std::function<char(std::uint64_t)> byte_at)
      : head_(std::move(head)),
        body_size_(body_size),
        byte_at_(std::move(byte_at)),
        listener_(testing::LoopbackSocket::listen_on(0)),
        port_(listener_.local_port()) {
    thread_ = std::thread([this] { serve(); });
  }
  ~RawServer() {
    stop_ = true;
    // A connection of our own wakes the accept (closing a socket another
    // thread waits on does not, on every system).
    testing::LoopbackSocket::connect_to(port_);
    thread_.join();
  }
  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  int connections() const { return connections_; }

 private:
  void serve() {
    while (!stop_) {
      testing::LoopbackSocket c = listener_.accept();
      if (!c.valid() || stop_) return;
      ++connections_;
      std::string request;
      char buf[4096];
      while (request.find("\r\n\r\n") == std::string::npos) {
        const long n = c.recv_some(buf, sizeof buf);
        if (n <= 0) break;
        request.append(buf, static_cast<std::size_t>(n));
      }
      bool ok = c.send_all(head_);
      std::string chunk;
      for (std::uint64_t i = 0; ok && i < body_size_;) {
        chunk.clear();
        for (; i < body_size_ && chunk.size() < 65536; ++i) chunk.push_back(byte_at_(i));
        ok = c.send_all(chunk);
      }
      c.shutdown_write();
    }
  }

  std::string head_;
  std::uint64_t body_size_;
  std::function<char(std::uint64_t)> byte_at_;
  testing::LoopbackSocket listener_;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  std::thread thread_;
};

}  // namespace tarvine::test
