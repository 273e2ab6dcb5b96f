#pragma once
// FYERS' HSM market-data protocol (binary, big-endian): the four requests
// the client sends, the frame headers it reads, and the hsm_key taken from
// the access token.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "core/base/result.h"

namespace tarvine {

// The stream's one channel.
inline constexpr std::uint8_t kFyersHsmChannel = 11;
// Topics per subscribe request.
inline constexpr std::size_t kFyersSubscribeBatch = 100;
// The 16-bit length fields of the authentication request limit the key.
inline constexpr std::size_t kFyersMaxHsmKeyBytes = 65504;

// The key from the access token's payload ("{app id}:" prefix allowed).
// Errors: a token of one dot-separated part, an undecodable payload, a payload
// that is not JSON, an "exp" in the past (before `now_unix`), no text
// "hsm_key", or a key too long for the authentication request.
Result<std::string> fyers_hsm_key(std::string_view access_token, std::int64_t now_unix);
Result<std::string> fyers_hsm_key(std::string_view access_token);

// The request bytes, sent as binary messages.
std::string fyers_auth_request(std::string_view hsm_key);  // key of at most kFyersMaxHsmKeyBytes
std::string fyers_full_mode_request(std::uint8_t channel);
// Topics longer than 255 bytes cannot be written and are left out.
std::string fyers_subscribe_request(std::span<const std::string> topics, std::uint8_t channel);
std::string fyers_ack_request(std::uint32_t message_number);

// What the header of a server frame says.
struct HsmIgnoredFrame {
  bool operator==(const HsmIgnoredFrame&) const = default;
};
// The authentication reply announces whether data frames carry a message
// number (an interval above 0) and so where their items begin.
struct HsmAuthReply {
  std::optional<std::uint32_t> ack_interval;  // absent when the reply carries none
  bool operator==(const HsmAuthReply&) const = default;
};
struct HsmDataFrame {
  std::optional<std::uint32_t> message_number;  // only while acknowledgements are on
  std::uint16_t item_count = 0;
  std::size_t items_at = 0;  // offset of the first item
  bool operator==(const HsmDataFrame&) const = default;
};
using HsmFrame = std::variant<HsmIgnoredFrame, HsmAuthReply, HsmDataFrame>;

// `ack_interval` is the connection's, from its authentication reply: with 0
// the data frames have no message number and their item count sits at 3.
HsmFrame parse_hsm_frame(std::span<const std::uint8_t> frame, std::uint32_t ack_interval);

}  // namespace tarvine
