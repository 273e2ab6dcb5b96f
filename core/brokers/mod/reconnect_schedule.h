#pragma once
// The live streams' wait between connection attempts: 2, 5, 10, 20, 30 and
// then 60 seconds for every further retry; a good connection starts over.

#include <array>
#include <cstddef>
#include <string>

namespace tarvine {

inline constexpr std::array<int, 6> kReconnectDelays = {2, 5, 10, 20, 30, 60};

class ReconnectSchedule {
 public:
  struct Retry {
    unsigned attempt = 0;  // counted after the increment: the first retry is 1
    int delay_secs = 0;
    bool operator==(const Retry&) const = default;
  };

  // The next wait; call once per failed attempt or lost connection.
  Retry next() {
    const int delay = kReconnectDelays[attempt_ < 5 ? attempt_ : 5];
    ++attempt_;
    return {attempt_, delay};
  }
  // A connection came up.
  void reset() { attempt_ = 0; }
  unsigned attempt() const { return attempt_; }

 private:
  unsigned attempt_ = 0;
};

// "Retry {attempt} in {delay}s", the text of the Reconnecting status.
std::string reconnect_status_text(const ReconnectSchedule::Retry& retry);

}  // namespace tarvine
