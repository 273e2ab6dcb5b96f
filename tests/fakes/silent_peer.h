#pragma once
// A feed connection whose peer keeps the TCP connection open but sends
// nothing and answers no ping: every read waits out its whole time-out. The
// waits add up on a virtual clock, so a test learns after how long a stream
// gave the connection up without waiting for real, whatever the machine.
//
// `greeting` is read first, at no cost in time (a handshake reply the stream
// needs before it reaches its read loop).

#include <chrono>
#include <cstddef>
#include <deque>
#include <string>
#include <vector>

#include "core/net/feed_connection.h"

namespace tarvine::fakes {

struct VirtualClock {
  std::chrono::milliseconds elapsed{0};
  std::chrono::steady_clock::time_point now() const {
    return std::chrono::steady_clock::time_point{} + std::chrono::hours(1) + elapsed;
  }
};

struct SilentPeerRecord {
  std::vector<std::string> sent;  // text and binary messages, in order
  std::size_t pings = 0;
  std::size_t reads = 0;          // that waited out their time-out
};

class SilentPeer final : public FeedConnection {
 public:
  SilentPeer(VirtualClock& clock, SilentPeerRecord& record, std::vector<WsMessage> greeting = {})
      : clock_(clock), record_(record), greeting_(greeting.begin(), greeting.end()) {}

  boost::asio::awaitable<Status> send_text(std::string text) override {
    record_.sent.push_back(std::move(text));
    co_return ok_status();
  }
  boost::asio::awaitable<Status> send_binary(std::string bytes) override {
    record_.sent.push_back(std::move(bytes));
    co_return ok_status();
  }
  // The ping leaves; no pong ever comes back.
  boost::asio::awaitable<Status> ping() override {
    ++record_.pings;
    co_return ok_status();
  }
  std::uint64_t pongs_received() const override { return 0; }

  boost::asio::awaitable<Result<WsMessage>> read(std::chrono::milliseconds timeout,
                                                 const StopFlag& stop) override {
    if (!greeting_.empty()) {
      WsMessage next = std::move(greeting_.front());
      greeting_.pop_front();
      co_return next;
    }
    if (is_raised(stop)) co_return WsMessage{WsMessage::Kind::Stopped, {}, 0, {}};
    clock_.elapsed += timeout;
    ++record_.reads;
    co_return WsMessage{WsMessage::Kind::Timeout, {}, 0, {}};
  }

 private:
  VirtualClock& clock_;
  SilentPeerRecord& record_;
  std::deque<WsMessage> greeting_;
};

}  // namespace tarvine::fakes
