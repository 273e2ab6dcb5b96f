/*
 * Answers a line-based text protocol on a loopback listener, with one accepting thread and one
 * worker thread per connection. A worker splits its input into lines, records each and replies
 * from the bars or raw replies a test has set. A stream request turns the connection into a push
 * channel, which stays registered until the client closes it, the test drops it or the fake stops.
 * One mutex guards the tables, the request log and the stream counters, while an atomic flag tells
 * the threads to end. Destruction sets that flag, then joins the acceptor before the workers.
 */
#include "tests/fakes/plugin_host/fake_feeder.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>

namespace tarvine::fakes {
namespace {

constexpr std::uint64_t kDefaultCount = 5000;

std::string trim(const std::string& s) {
  const auto first = s.find_first_not_of(" \t\r\n\f\v");
  if (first == std::string::npos) return {};
  const auto last = s.find_last_not_of(" \t\r\n\f\v");
  return s.substr(first, last - first + 1);
}

std::string lower(std::string s) {
  for (char& c : s) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  return s;
}

std::vector<std::string> words(const std::string& s) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    const auto start = i;
    while (i < s.size() && !std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    if (i > start) out.push_back(s.substr(start, i - start));
  }
  return out;
}

// Takes the whole text or nothing: "+250" gives 250, while "", "-3", "12x" and a value too large
// for 64 bits give 5000. "0" parses as 0, which bar_reply_for treats as no limit.
std::uint64_t parse_count(const std::string& text) {
  std::string_view s(text);
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (s.empty() || ec != std::errc{} || end != s.data() + s.size()) return kDefaultCount;
  return value;
}

bool send_all(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const auto n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    // A signal before any byte was sent is no failure. MSG_NOSIGNAL turns a write to a closed peer
    // into an error return instead of a SIGPIPE that would kill the test process.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Waits for readable data in short slices so that a stopping fake is noticed.
// 1: data, 0: end of stream or error, -1: stopping.
int wait_readable(int fd, const std::atomic<bool>& stopping) {
  for (;;) {
    if (stopping.load()) return -1;
    pollfd p{fd, POLLIN, 0};
    const int n = ::poll(&p, 1, 100);
    // A hang-up or socket error also counts as ready; the recv or accept that follows reports it.
    if (n > 0) return 1;
    if (n < 0 && errno != EINTR) return 0;
  }
}

}  // namespace

std::unique_ptr<FakeFeeder> FakeFeeder::start(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return nullptr;
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  // bind needs the requested port, and getsockname then overwrites addr with the port in use, so a
  // request for port 0 ends with the real number in port_.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 64) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    ::close(fd);
    return nullptr;
  }
  std::unique_ptr<FakeFeeder> feeder(new FakeFeeder(fd, ntohs(addr.sin_port)));
  // The thread starts only after the constructor has finished, so it sees initialised members. The
  // raw pointer stays good because the destructor joins the thread.
  feeder->acceptor_ = std::thread([raw = feeder.get()] { raw->accept_loop(); });
  return feeder;
}

FakeFeeder::FakeFeeder(int listen_fd, std::uint16_t port) : listen_fd_(listen_fd), port_(port) {}

FakeFeeder::~FakeFeeder() {
  stopping_.store(true);
  // The acceptor must be gone before its listening descriptor is closed and before workers_ is
  // emptied, or it could poll a closed descriptor or add a worker that nobody joins.
  if (acceptor_.joinable()) acceptor_.join();
  ::close(listen_fd_);
  drop_streams();
  std::vector<std::thread> workers;
  {
    std::lock_guard lock(mutex_);
    // The threads are moved out so that they are joined without the mutex; a worker leaving
    // serve_push needs it to unregister, and joining under the lock would deadlock.
    workers.swap(workers_);
  }
  for (auto& t : workers) t.join();
}

void FakeFeeder::accept_loop() {
  while (wait_readable(listen_fd_, stopping_) == 1) {
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    std::lock_guard lock(mutex_);
    workers_.emplace_back([this, fd] { serve(fd); });
  }
}

void FakeFeeder::serve(int fd) {
  std::string pending;
  char buffer[8192];
  for (;;) {
    const auto newline = pending.find('\n');
    // One recv may bring half a line or several lines. Complete lines are served first, and the
    // socket is read again only when no newline is left in pending.
    if (newline == std::string::npos) {
      if (wait_readable(fd, stopping_) != 1) break;
      const auto n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      pending.append(buffer, static_cast<std::size_t>(n));
      continue;
    }
    const std::string line = trim(pending.substr(0, newline));
    pending.erase(0, newline + 1);
    {
      std::lock_guard lock(mutex_);
      // Logged before any reply goes out, so a test that has seen the answer also finds the
      // request. Unknown lines are logged too but get no answer.
      requests_.push_back(line);
    }
    if (lower(line) == "ping") {
      send_all(fd, "PONG\n");
    } else if (line.rfind("GET_BARS ", 0) == 0) {
      const auto w = words(line.substr(9));
      if (w.empty()) continue;
      const std::uint64_t count = w.size() > 1 ? parse_count(w[1]) : kDefaultCount;
      std::optional<RawReply> raw;
      {
        std::lock_guard lock(mutex_);
        // The reply is copied under the lock and sent after its release, so a slow client does not
        // hold up the other threads. The ticker must match exactly here, and a raw reply wins over
        // bars.
        if (auto it = raw_.find(w[0]); it != raw_.end()) raw = it->second;
      }
      if (raw) {
        send_all(fd, raw->bytes);
        if (!raw->hold_open) break;
        // Input is read and thrown away, so the client gets only silence until it closes or the
        // fake stops.
        while (wait_readable(fd, stopping_) == 1 && ::recv(fd, buffer, sizeof buffer, 0) > 0) {
        }
        break;
      }
      if (!send_all(fd, bar_reply_for(w[0], count))) break;
    } else if (lower(line) == "stream") {
      serve_push(fd);
      return;  // serve_push closed the socket
    }
  }
  ::close(fd);
}

void FakeFeeder::serve_push(int fd) {
  {
    std::lock_guard lock(mutex_);
    push_fds_.push_back(fd);
    ++streams_total_;
    ++streams_active_;
    // Keeps the highest number of streams open at once, which later closings do not lower.
    streams_max_ = std::max(streams_max_, streams_active_);
  }
  // The client only reads; its close or a drop ends the connection.
  char buffer[512];
  while (wait_readable(fd, stopping_) == 1 && ::recv(fd, buffer, sizeof buffer, 0) > 0) {
  }
  // The descriptor is unregistered and closed under one lock. Otherwise push_line or drop_streams
  // could act on a number the system has already given to another connection.
  std::lock_guard lock(mutex_);
  push_fds_.erase(std::remove(push_fds_.begin(), push_fds_.end(), fd), push_fds_.end());
  --streams_active_;
  ::close(fd);
}

void FakeFeeder::set_bars(const std::string& ticker, std::vector<FakeBar> bars) {
  std::lock_guard lock(mutex_);
  bars_[ticker] = std::move(bars);
}

void FakeFeeder::set_raw_reply(const std::string& ticker, RawReply reply) {
  std::lock_guard lock(mutex_);
  raw_[ticker] = std::move(reply);
}

void FakeFeeder::push_line(const std::string& line) {
  std::lock_guard lock(mutex_);
  // A failed send is ignored here, since the worker that owns the descriptor notices the end and
  // unregisters it.
  for (int fd : push_fds_) send_all(fd, line);
}

void FakeFeeder::drop_streams() {
  std::lock_guard lock(mutex_);
  // Only shuts the sockets down: each worker's recv then returns 0, and that worker closes its own
  // descriptor.
  for (int fd : push_fds_) ::shutdown(fd, SHUT_RDWR);
}

int FakeFeeder::streams_total() const {
  std::lock_guard lock(mutex_);
  return streams_total_;
}

int FakeFeeder::streams_active() const {
  std::lock_guard lock(mutex_);
  return streams_active_;
}

int FakeFeeder::streams_max_concurrent() const {
  std::lock_guard lock(mutex_);
  return streams_max_;
}

std::vector<std::string> FakeFeeder::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

bool FakeFeeder::wait_until(const std::function<bool()>& condition, std::chrono::milliseconds timeout) const {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // The condition runs without the mutex, so it may call the locking getters such as
  // streams_active(). It is tested before the deadline, so a zero time-out still checks once.
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

std::string FakeFeeder::format_bar_reply(const std::vector<FakeBar>& bars) {
  std::string out = "BARS " + std::to_string(bars.size()) + "\n";
  char row[256];
  for (const FakeBar& b : bars) {
    // Numbers carry no leading zeros, so a time of 09:30:00 is written as 93000; prices have four
    // decimals.
    std::snprintf(row, sizeof row, "%u,%u,%.4f,%.4f,%.4f,%.4f,%llu,%llu\n", b.date, b.time, b.open, b.high, b.low,
                  b.close, static_cast<unsigned long long>(b.volume),
                  static_cast<unsigned long long>(b.open_interest));
    out += row;
  }
  out += "END\n";
  return out;
}

std::string FakeFeeder::bar_reply_for(const std::string& ticker, std::uint64_t count) {
  std::vector<FakeBar> bars;
  {
    std::lock_guard lock(mutex_);
    auto it = bars_.find(ticker);
    if (it == bars_.end()) {
      // Case is ignored only when no exact match exists; of several such keys the first in map
      // order wins. An unknown ticker yields "BARS 0" and "END".
      it = std::find_if(bars_.begin(), bars_.end(), [&](const auto& e) { return lower(e.first) == lower(ticker); });
    }
    if (it != bars_.end()) bars = it->second;
  }
  // Keeps the newest end of the list as it was set: with 5 bars and a count of 2, the first 3 are
  // erased.
  if (count != 0 && count < bars.size()) bars.erase(bars.begin(), bars.end() - static_cast<std::ptrdiff_t>(count));
  return format_bar_reply(bars);
}

}  // namespace tarvine::fakes
