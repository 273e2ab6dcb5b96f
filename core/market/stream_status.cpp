/*
 * Maps a stream status to the line of text shown for it, adding the payload for the three kinds
 * that carry one.
 */
#include "core/market/stream_status.h"

#include <fmt/format.h>

namespace tarvine {

std::string stream_status_text(const StreamStatus& status) {
  switch (status.kind) {
    case StreamStatus::Kind::Offline: return "Offline";
    case StreamStatus::Kind::Connecting: return "Connecting...";
    case StreamStatus::Kind::Connected: return "Connected (Live Streaming)";
    case StreamStatus::Kind::Reconnecting: return fmt::format("Reconnecting ({})", status.text);
    case StreamStatus::Kind::Standby: return fmt::format("Standby ({})", status.text);
    case StreamStatus::Kind::Error: return fmt::format("Error: {}", status.text);
  }
  // Reached only if kind holds a value outside the enumeration.
  return "Offline";
}

}  // namespace tarvine
