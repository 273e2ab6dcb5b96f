#pragma once
// Reads "\n"-ended lines from a TcpSocket through one 8192-byte buffer. A line
// begun before a time-out is kept, so a caller may wait again for the rest.

#include <array>
#include <cstddef>
#include <string>

#include "plugin/tcp_socket.h"

namespace tarvine::plugin {

enum class LineStatus { line, end_of_stream, timed_out, failed };

class LineReader {
 public:
  static constexpr std::size_t kBufferSize = 8192;
  // Far above any line of the protocol; a longer one is treated as a fault.
  static constexpr std::size_t kMaxLine = 64 * 1024;

  explicit LineReader(TcpSocket& socket) : socket_(socket) {}

  // On `line`, `out` holds the line with its "\n" (none on the last line of a
  // stream that ends without one). Waits at most `timeout_ms` per read.
  LineStatus read_line(std::string& out, int timeout_ms);

 private:
  TcpSocket& socket_;
  std::array<char, kBufferSize> buffer_{};
  std::size_t begin_ = 0, end_ = 0;
  std::string partial_;
  bool ended_ = false;
};

}  // namespace tarvine::plugin
