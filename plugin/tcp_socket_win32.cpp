/*
 * Opens a TCP connection to this machine's loopback address and carries bytes over it. Connecting
 * runs in non-blocking mode, so that a time limit and a caller's stop signal can end the wait; the
 * socket is then set back to blocking for the sends and reads. A TcpSocket owns both the Winsock
 * handle and one start-up reference, and moving it hands over both.
 */
#include <winsock2.h>
#include <ws2tcpip.h>

#include <chrono>

#include "plugin/tcp_socket.h"

namespace tarvine::plugin {
namespace {

// INVALID_SOCKET marks "no socket" here, not 0, because Winsock lets a valid handle have any other
// value.
constexpr std::intptr_t kNone = static_cast<std::intptr_t>(INVALID_SOCKET);
constexpr int kSliceMs = 200;

SOCKET sock_of(std::intptr_t handle) { return static_cast<SOCKET>(handle); }

// Splits milliseconds into whole seconds and microseconds: 1250 becomes 1 s and 250000 us.
timeval to_timeval(long long ms) {
  timeval tv{};
  tv.tv_sec = static_cast<long>(ms / 1000);
  tv.tv_usec = static_cast<long>((ms % 1000) * 1000);
  return tv;
}

}  // namespace

// Each socket holds one Winsock reference (WSAStartup counts), so no start-up
// or clean-up is needed at load or unload time.
std::optional<TcpSocket> TcpSocket::connect_loopback(std::uint16_t port, int timeout_ms,
                                                     const std::function<bool()>& keep_going) {
  WSADATA data;
  if (::WSAStartup(MAKEWORD(2, 2), &data) != 0) return std::nullopt;
  const SOCKET s = ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
  if (s == INVALID_SOCKET) {
    ::WSACleanup();
    return std::nullopt;
  }
  // From here on the destructor closes the socket and drops the Winsock reference on each early
  // return; the failure above had to call WSACleanup itself.
  TcpSocket sock(static_cast<std::intptr_t>(s));
  u_long non_blocking = 1;
  if (::ioctlsocket(s, FIONBIO, &non_blocking) != 0) return std::nullopt;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(s, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    if (::WSAGetLastError() != WSAEWOULDBLOCK) return std::nullopt;
    // The limit is a fixed point in time on the steady clock, so neither the number of slices nor
    // a change of the system time stretches it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
      // Asked before each slice, so a stop request is noticed after about 200 ms at most. An empty
      // function means the wait cannot be cancelled.
      if (keep_going && !keep_going()) return std::nullopt;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                            deadline - std::chrono::steady_clock::now())
                            .count();
      if (left <= 0) return std::nullopt;
      // select overwrites the sets it is given, so they are filled afresh on each pass.
      fd_set writable, failed;
      FD_ZERO(&writable);
      FD_ZERO(&failed);
      FD_SET(s, &writable);
      FD_SET(s, &failed);
      timeval tv = to_timeval(left < kSliceMs ? left : kSliceMs);
      const int n = ::select(0, nullptr, &writable, &failed, &tv);
      if (n == SOCKET_ERROR) return std::nullopt;
      if (n > 0) {
        // Winsock reports a refused connection in the exception set, not in the writable one;
        // without that set a refusal would look like a timeout.
        if (FD_ISSET(s, &failed)) return std::nullopt;
        break;
      }
    }
    int err = 0;
    int len = sizeof err;
    if (::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&err), &len) != 0 || err != 0) {
      return std::nullopt;
    }
  }
  // send_all counts on a blocking send: on a non-blocking socket a full send buffer would make it
  // return false halfway through.
  u_long blocking = 0;
  if (::ioctlsocket(s, FIONBIO, &blocking) != 0) return std::nullopt;
  return sock;
}

TcpSocket::TcpSocket(TcpSocket&& other) noexcept : handle_(other.handle_) { other.handle_ = kNone; }

TcpSocket& TcpSocket::operator=(TcpSocket&& other) noexcept {
  if (this != &other) {
    close();
    handle_ = other.handle_;
    other.handle_ = kNone;
  }
  return *this;
}

TcpSocket::~TcpSocket() { close(); }

// Can be called repeatedly: the handle becomes kNone, so the Winsock reference is given back once
// only. The socket is closed first, while Winsock is still started.
void TcpSocket::close() {
  if (handle_ != kNone) {
    ::closesocket(sock_of(handle_));
    ::WSACleanup();
  }
  handle_ = kNone;
}

void TcpSocket::set_no_delay() {
  const BOOL on = TRUE;
  (void)::setsockopt(sock_of(handle_), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on),
                     sizeof on);
}

// send may take fewer bytes than offered, so the loop drops what was taken and goes on. After
// false, part of the text may already have been sent.
bool TcpSocket::send_all(std::string_view bytes) {
  while (!bytes.empty()) {
    const int chunk = bytes.size() > 65536 ? 65536 : static_cast<int>(bytes.size());
    const int n = ::send(sock_of(handle_), bytes.data(), chunk, 0);
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Waits for input at most timeout_ms and then makes one recv, so got may be less than capacity. It
// is above zero only with ReadStatus::data.
ReadStatus TcpSocket::read_some(char* buffer, std::size_t capacity, int timeout_ms, std::size_t& got) {
  got = 0;
  fd_set readable;
  FD_ZERO(&readable);
  FD_SET(sock_of(handle_), &readable);
  timeval tv = to_timeval(timeout_ms);
  const int ready = ::select(0, &readable, nullptr, nullptr, &tv);
  if (ready == 0) return ReadStatus::timed_out;
  if (ready == SOCKET_ERROR) return ReadStatus::failed;
  // The cap keeps the size within the int that recv takes.
  const int want = capacity > 65536 ? 65536 : static_cast<int>(capacity);
  const int n = ::recv(sock_of(handle_), buffer, want, 0);
  if (n == SOCKET_ERROR) return ReadStatus::failed;
  if (n == 0) return ReadStatus::end_of_stream;
  got = static_cast<std::size_t>(n);
  return ReadStatus::data;
}

}  // namespace tarvine::plugin
