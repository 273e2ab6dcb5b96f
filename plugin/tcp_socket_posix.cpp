/*
 * Connects on a non-blocking descriptor so that the wait can be sliced and abandoned, then makes
 * it blocking for sending and receiving. Reads wait in poll first, which is where their time-out
 * comes from. An object owns at most one descriptor, which a move hands over and the destructor
 * closes.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "plugin/tcp_socket.h"

namespace tarvine::plugin {
namespace {

constexpr std::intptr_t kNone = -1;
constexpr int kSliceMs = 200;

int fd_of(std::intptr_t handle) { return static_cast<int>(handle); }

}  // namespace

std::optional<TcpSocket> TcpSocket::connect_loopback(std::uint16_t port, int timeout_ms,
                                                     const std::function<bool()>& keep_going) {
  // Close-on-exec: the feeder started by this process must not inherit it.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return std::nullopt;
  // Owns the descriptor from here on, so every early return closes it.
  TcpSocket sock(fd);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    if (errno != EINPROGRESS) return std::nullopt;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
      if (keep_going && !keep_going()) return std::nullopt;
      // Recomputed each round, so slices and interrupted waits do not push the deadline back: 450
      // ms are waited as 200, 200 and 50.
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                            deadline - std::chrono::steady_clock::now())
                            .count();
      if (left <= 0) return std::nullopt;
      pollfd p{fd, POLLOUT, 0};
      const int n = ::poll(&p, 1, static_cast<int>(left < kSliceMs ? left : kSliceMs));
      if (n < 0 && errno != EINTR) return std::nullopt;
      if (n > 0) break;
    }
    // poll also wakes when the attempt has failed; SO_ERROR tells a finished connection from a
    // refused one.
    int err = 0;
    socklen_t len = sizeof err;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) return std::nullopt;
  }
  const int flags = ::fcntl(fd, F_GETFL);
  // Clears only the non-blocking bit and keeps the other flags.
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return std::nullopt;
  return sock;
}

// The source is left with kNone, so its destructor does not close the descriptor now owned here.
TcpSocket::TcpSocket(TcpSocket&& other) noexcept : handle_(other.handle_) { other.handle_ = kNone; }

TcpSocket& TcpSocket::operator=(TcpSocket&& other) noexcept {
  if (this != &other) {
    // Releases the descriptor held so far, which would otherwise leak when overwritten.
    close();
    handle_ = other.handle_;
    other.handle_ = kNone;
  }
  return *this;
}

TcpSocket::~TcpSocket() { close(); }

void TcpSocket::close() {
  if (handle_ != kNone) ::close(fd_of(handle_));
  handle_ = kNone;
}

void TcpSocket::set_no_delay() {
  const int on = 1;
  (void)::setsockopt(fd_of(handle_), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

bool TcpSocket::send_all(std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL: a closed peer must not raise SIGPIPE in the host process.
    const auto n = ::send(fd_of(handle_), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    // send may accept only part of the bytes; the rest goes round again.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

ReadStatus TcpSocket::read_some(char* buffer, std::size_t capacity, int timeout_ms, std::size_t& got) {
  got = 0;
  pollfd p{fd_of(handle_), POLLIN, 0};
  const int ready = ::poll(&p, 1, timeout_ms);
  if (ready == 0) return ReadStatus::timed_out;
  // An interrupted wait counts as a time-out, so the caller can simply wait again.
  if (ready < 0) return errno == EINTR ? ReadStatus::timed_out : ReadStatus::failed;
  for (;;) {
    const auto n = ::recv(fd_of(handle_), buffer, capacity, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return ReadStatus::failed;
    // Zero from recv means the peer has finished sending.
    if (n == 0) return ReadStatus::end_of_stream;
    got = static_cast<std::size_t>(n);
    return ReadStatus::data;
  }
}

}  // namespace tarvine::plugin
