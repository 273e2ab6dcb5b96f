// Linux form: flock on <data folder>/feeder.lock (the folder is the user's
// own) and a unix socket beside it on which the first feeder hears "show".
#include "feeder/single_instance.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace tarvine {

namespace {

// The receiver checks only the first four bytes, so the newline merely ends the message.
constexpr char kShowRequest[] = "show\n";

// Owns one descriptor and closes it once; copying is deleted because two owners would both close
// the same number. A negative value means none is held.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

std::optional<sockaddr_un> socket_address(const std::filesystem::path& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string text = path.string();
  // The path needs room for its terminating zero, so a text exactly as long as sun_path is refused
  // too.
  if (text.size() >= sizeof addr.sun_path) return std::nullopt;
  std::memcpy(addr.sun_path, text.c_str(), text.size() + 1);
  return addr;
}

void ask_first_to_come_forward(const std::filesystem::path& socket_path) {
  const auto addr = socket_address(socket_path);
  if (!addr) return;
  Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (fd.get() < 0) return;
  // While the first feeder holds the lock but is not yet listening, connect fails and the request
  // is dropped without a retry; the caller still reports another feeder.
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr) != 0) return;
  (void)!::write(fd.get(), kShowRequest, sizeof kShowRequest - 1);
}

class PosixInstanceGuard final : public InstanceGuard {
 public:
  PosixInstanceGuard(int lock_fd, std::filesystem::path socket_path, std::function<void()> on_raise)
      : lock_fd_(lock_fd), socket_path_(std::move(socket_path)), on_raise_(std::move(on_raise)) {
    listen();
  }

  // The order matters: shutdown ends the accept, join waits for serve to stop using listen_fd_,
  // and only then is the number closed. lock_fd_ is released after this body, so the socket file
  // is removed while the lock still keeps a successor from binding its own.
  ~PosixInstanceGuard() override {
    if (listen_fd_ >= 0) {
      ::shutdown(listen_fd_, SHUT_RDWR);  // wakes the blocked accept
      if (listener_.joinable()) listener_.join();
      ::close(listen_fd_);
      std::error_code ec;
      std::filesystem::remove(socket_path_, ec);
    }
  }

 private:
  void listen() {
    const auto addr = socket_address(socket_path_);
    if (!addr) return;  // too long a path: the lock still guards, nothing listens
    std::error_code ec;
    // bind fails on an existing path. Removing it is right only because the caller already holds
    // the lock.
    std::filesystem::remove(socket_path_, ec);  // a dead feeder's socket
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    // The mask makes bind create the socket file for its owner alone. It applies to the whole
    // process, hence the restore straight after.
    const mode_t old_mask = ::umask(0077);
    const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr) == 0;
    ::umask(old_mask);
    if (!bound || ::listen(fd, 4) != 0) {
      ::close(fd);
      return;
    }
    // Set before the thread starts, because serve reads it without a lock.
    listen_fd_ = fd;
    listener_ = std::thread([this] { serve(); });
  }

  void serve() {
    for (;;) {
      const int client = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) {
        // These two errors concern a single call or connection; any other, including the one
        // shutdown causes, ends the thread.
        if (errno == EINTR || errno == ECONNABORTED) continue;
        return;
      }
      Fd conn(client);
      // Only this user's own programs may ask.
      ucred peer{};
      socklen_t len = sizeof peer;
      if (::getsockopt(client, SOL_SOCKET, SO_PEERCRED, &peer, &len) != 0 ||
          peer.uid != ::geteuid()) {
        continue;
      }
      // A client that connects and stays silent holds up this loop for about one second, not
      // forever.
      timeval limit{1, 0};
      ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
      char buffer[16] = {};
      const ssize_t n = ::read(client, buffer, sizeof buffer - 1);
      if (n >= 4 && std::memcmp(buffer, "show", 4) == 0 && on_raise_) on_raise_();
    }
  }

  Fd lock_fd_;
  std::filesystem::path socket_path_;
  std::function<void()> on_raise_;
  int listen_fd_ = -1;
  std::thread listener_;
};

}  // namespace

InstanceClaim claim_single_instance(const std::optional<std::filesystem::path>& data_folder,
                                    std::function<void()> on_raise) {
  InstanceClaim claim;
  if (!data_folder) return claim;
  std::error_code ec;
  std::filesystem::create_directories(*data_folder, ec);
  const std::filesystem::path lock_path = *data_folder / "feeder.lock";
  const std::filesystem::path socket_path = *data_folder / "feeder.sock";
  const int fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return claim;
  // The kernel drops the lock when its holder dies, so a leftover feeder.lock file does not block
  // a new start.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // Read before close, which may change errno.
    const bool held = errno == EWOULDBLOCK;
    ::close(fd);
    if (held) {
      claim.another_running = true;
      ask_first_to_come_forward(socket_path);
    }
    return claim;
  }
  claim.guard = std::make_unique<PosixInstanceGuard>(fd, socket_path, std::move(on_raise));
  return claim;
}

}  // namespace tarvine
