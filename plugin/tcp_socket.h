#pragma once
// The plugin's own loopback TCP client: blocking sockets with explicit
// time-outs, so every wait is bounded and a caller can give up between waits.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

namespace tarvine::plugin {

enum class ReadStatus { data, end_of_stream, timed_out, failed };

class TcpSocket {
 public:
  // Connects to 127.0.0.1:port within `timeout_ms`. `keep_going` is asked
  // every few hundred milliseconds while waiting; false abandons the attempt.
  static std::optional<TcpSocket> connect_loopback(std::uint16_t port, int timeout_ms,
                                                   const std::function<bool()>& keep_going = {});

  TcpSocket(TcpSocket&& other) noexcept;
  TcpSocket& operator=(TcpSocket&& other) noexcept;
  TcpSocket(const TcpSocket&) = delete;
  TcpSocket& operator=(const TcpSocket&) = delete;
  ~TcpSocket();

  void set_no_delay();  // failure ignored
  bool send_all(std::string_view bytes);
  // Waits at most `timeout_ms` for data and reads what is there.
  ReadStatus read_some(char* buffer, std::size_t capacity, int timeout_ms, std::size_t& got);

 private:
  explicit TcpSocket(std::intptr_t handle) : handle_(handle) {}
  void close();

  std::intptr_t handle_;
};

}  // namespace tarvine::plugin
