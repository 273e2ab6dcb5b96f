#pragma once
// A scripted stand-in for the feeder's plugin server on 127.0.0.1: it speaks
// the plugin line protocol byte for byte (ping, GET_BARS, stream and TICK push
// lines), serves bars a test gives it, can answer a ticker with raw bytes, and
// records what clients did. Linux only: the Windows plugin reaches it from
// Wine over the shared loopback.

#include <atomic>
#include <condition_variable>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tarvine::fakes {

struct FakeBar {
  std::uint32_t date = 0;  // YYYYMMDD
  std::uint32_t time = 0;  // HHMMSS
  double open = 0, high = 0, low = 0, close = 0;
  std::uint64_t volume = 0, open_interest = 0;
};

// Bytes written for one ticker instead of a bar reply; the connection then
// closes, or stays open and silent until the client gives up.
struct RawReply {
  std::string bytes;
  bool hold_open = false;
};

class FakeFeeder {
 public:
  // Port 0 picks a free port. None when the address cannot be bound.
  static std::unique_ptr<FakeFeeder> start(std::uint16_t port = 0);
  ~FakeFeeder();
  FakeFeeder(const FakeFeeder&) = delete;
  FakeFeeder& operator=(const FakeFeeder&) = delete;

  std::uint16_t port() const { return port_; }

  void set_bars(const std::string& ticker, std::vector<FakeBar> bars);
  void set_raw_reply(const std::string& ticker, RawReply reply);

  // Sends one raw line (with its "\n") to every stream connection.
  void push_line(const std::string& line);
  void push_tick(const std::string& ticker) { push_line("TICK " + ticker + "\n"); }
  // Closes every stream connection from the feeder's side.
  void drop_streams();

  int streams_total() const;
  int streams_active() const;
  int streams_max_concurrent() const;
  // Trimmed request lines in arrival order (pings, bar requests, stream words).
  std::vector<std::string> requests() const;

  // Polls `condition` until it holds or `timeout` passes.
  bool wait_until(const std::function<bool()>& condition,
                  std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

  // The bar reply as the real server formats it.
  static std::string format_bar_reply(const std::vector<FakeBar>& bars);

 private:
  FakeFeeder(int listen_fd, std::uint16_t port);
  void accept_loop();
  void serve(int fd);
  void serve_push(int fd);
  std::string bar_reply_for(const std::string& ticker, std::uint64_t count);

  int listen_fd_;
  std::uint16_t port_;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::map<std::string, std::vector<FakeBar>> bars_;
  std::map<std::string, RawReply> raw_;
  std::vector<std::string> requests_;
  std::vector<int> push_fds_;
  int streams_total_ = 0, streams_active_ = 0, streams_max_ = 0;
  std::vector<std::thread> workers_;
  std::thread acceptor_;
};

}  // namespace tarvine::fakes
