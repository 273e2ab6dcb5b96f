#pragma once
// The live stream's state as shown to the user.

#include <string>
#include <variant>

namespace tarvine {

struct StreamStatus {
  // The order is the tag (0 to 5).
  enum class Kind { Offline, Connecting, Connected, Reconnecting, Standby, Error };

  Kind kind = Kind::Offline;
  std::string text;  // payload of Reconnecting, Standby and Error

  static StreamStatus offline() { return {Kind::Offline, {}}; }
  static StreamStatus connecting() { return {Kind::Connecting, {}}; }
  static StreamStatus connected() { return {Kind::Connected, {}}; }
  static StreamStatus reconnecting(std::string t) { return {Kind::Reconnecting, std::move(t)}; }
  static StreamStatus standby(std::string t) { return {Kind::Standby, std::move(t)}; }
  static StreamStatus error(std::string t) { return {Kind::Error, std::move(t)}; }

  bool operator==(const StreamStatus&) const = default;
};

std::string stream_status_text(const StreamStatus& status);

}  // namespace tarvine
