#pragma once
// When a feed connection counts as dead. A connection can die without a
// close (Wi-Fi change, VPN drop, NAT time-out) and then stays open on our
// side for ever, so every stream judges it by what arrives: a message or a
// pong proves the peer is there.
//
// A stream asks each time its keep-alive falls due (a wait without any
// message, or its heartbeat timer). The first time it probes (a ping and,
// where the broker has one, its heartbeat); when the next time comes with
// neither a message nor a pong since that probe, the connection is lost.
// So a silent peer is given up at most two intervals after its last sign of
// life, and one interval after a probe it left unanswered.

#include <cstdint>
#include <string_view>

namespace tarvine {

class FeedKeepAlive {
 public:
  enum class Action { Probe, Lost };

  void on_message() { probe_outstanding_ = false; }

  // `pongs` is the connection's count of pongs received so far.
  Action on_due(std::uint64_t pongs) {
    if (probe_outstanding_ && pongs == pongs_at_probe_) return Action::Lost;
    probe_outstanding_ = true;
    pongs_at_probe_ = pongs;
    return Action::Probe;
  }

 private:
  bool probe_outstanding_ = false;
  std::uint64_t pongs_at_probe_ = 0;
};

// The reason a stream logs when it gives a silent connection up.
inline constexpr std::string_view kNoAnswerToPing = "no data and no pong after a ping";

}  // namespace tarvine
