/*
 * Builds the byte strings the client sends to the feed and classifies the frames that come back.
 * Requests are made of a 16-bit leading number, a type byte, a field count and fields of id,
 * 16-bit length and value. The key extracted from the access token goes into the authentication
 * request, and the interval read from its reply must be handed to parse_hsm_frame for later
 * frames, because it decides where their items begin. The functions keep no state between calls.
 */
#include "core/brokers/fyers/hsm_messages.h"

#include <optional>

#include <fmt/format.h>
#include <simdjson.h>

#include "core/base/codec.h"
#include "core/base/ist.h"
#include "core/base/text.h"
#include "core/brokers/fyers/hsm_wire.h"

namespace tarvine {

using hsm_wire::put_u16;
using hsm_wire::put_u32;
using hsm_wire::read_u16;
using hsm_wire::read_u32;

Result<std::string> fyers_hsm_key(std::string_view access_token, std::int64_t now_unix) {
  // "APP:aaa.bbb.ccc" is cut down to "aaa.bbb.ccc", and then to the middle part "bbb". A token
  // with only one dot also passes, its second part being the payload.
  std::string_view token = trim_view(access_token);
  if (const auto colon = token.find(':'); colon != std::string_view::npos) {
    token = trim_view(token.substr(colon + 1));
  }
  const auto first_dot = token.find('.');
  if (first_dot == std::string_view::npos) {
    return fail("Invalid FYERS JWT format (expected 3 dot-separated segments)");
  }
  std::string_view payload = token.substr(first_dot + 1);
  payload = payload.substr(0, payload.find('.'));
  while (payload.ends_with('=')) payload.remove_suffix(1);
  // The loop above strips '=' padding because this decoder takes unpadded input.
  auto decoded = base64url_decode_unpadded(payload);
  if (!decoded) {
    return fail(fmt::format("Failed to base64-decode FYERS JWT payload: {}", decoded.error()));
  }
  simdjson::dom::parser parser;
  simdjson::dom::element claims;
  if (auto err = parser.parse(decoded->data(), decoded->size()).get(claims)) {
    return fail(simdjson::error_message(err));
  }
  simdjson::dom::element exp;
  // Only an integer "exp" is compared; a missing one or one of another type does not stop the key
  // from being used. A token whose "exp" equals now_unix still passes.
  if (claims["exp"].get(exp) == simdjson::SUCCESS &&
      exp.type() == simdjson::dom::element_type::INT64 && exp.get_int64().value_unsafe() < now_unix) {
    return fail("FYERS access token is expired (exp < now)");
  }
  std::string_view key;
  if (claims["hsm_key"].get_string().get(key) != simdjson::SUCCESS) {
    return fail("'hsm_key' field missing in FYERS JWT payload");
  }
  // The leading number is the key size plus 31, so 65504 is the largest key that keeps it within
  // 65535.
  if (key.size() > kFyersMaxHsmKeyBytes) {
    return fail("'hsm_key' field in FYERS JWT payload is too long");
  }
  // The view points into the parser's memory, so the text is copied before the parser goes away.
  return std::string(key);
}

Result<std::string> fyers_hsm_key(std::string_view access_token) {
  return fyers_hsm_key(access_token, ist::now_unix_secs());
}

// The leading number counts the bytes after itself: a 10-byte key gives 41 in a message of 43
// bytes. The 31 and 33 include the 15 bytes of kSource, so changing that text means changing both,
// and kFyersMaxHsmKeyBytes with them.
std::string fyers_auth_request(std::string_view hsm_key) {
  static constexpr std::string_view kSource = "PythonSDK-3.2.0";
  const auto k = static_cast<std::uint16_t>(hsm_key.size());
  std::string out;
  out.reserve(hsm_key.size() + 33);
  put_u16(out, static_cast<std::uint16_t>(k + 31));
  out.push_back(1);  // authentication
  out.push_back(4);  // field count
  out.push_back(1);
  put_u16(out, k);
  out.append(hsm_key.substr(0, k));
  out.push_back(2);
  put_u16(out, 1);
  out.push_back('P');
  out.push_back(3);
  put_u16(out, 1);
  out.push_back(1);
  out.push_back(4);
  put_u16(out, static_cast<std::uint16_t>(kSource.size()));
  out.append(kSource);
  return out;
}

std::string fyers_full_mode_request(std::uint8_t channel) {
  std::string out;
  out.reserve(19);
  put_u16(out, 0);    // FYERS expects 0 here, not the length
  out.push_back(12);  // mode
  out.push_back(2);
  out.push_back(1);
  put_u16(out, 8);
  // The channel is sent as one bit of a 64-bit mask, high half first: channel 11 gives 0 and then
  // 2048. The remainder keeps the shift defined for any channel number.
  const std::uint64_t mask = std::uint64_t{1} << (channel % 64);
  put_u32(out, static_cast<std::uint32_t>(mask >> 32));
  put_u32(out, static_cast<std::uint32_t>(mask));
  out.push_back(2);
  put_u16(out, 1);
  out.push_back('F');  // full mode
  return out;
}

// Topics of 3 and 5 bytes give a payload of 2 + 4 + 6 = 12 bytes and a leading number of 30. A
// topic that does not fit is passed over, and a shorter one after it may still be written.
std::string fyers_subscribe_request(std::span<const std::string> topics, std::uint8_t channel) {
  std::string payload;
  put_u16(payload, 0);  // count, filled in below
  std::uint16_t count = 0;
  for (const auto& topic : topics) {
    // Each topic has a one-byte length; the payload length must fit 16 bits with the header.
    if (topic.size() > 255 || payload.size() + 1 + topic.size() + 18 > 0xFFFF) continue;
    payload.push_back(static_cast<char>(topic.size()));
    payload.append(topic);
    ++count;
  }
  // Written last, since only the loop knows how many topics were kept.
  payload[0] = static_cast<char>(count >> 8);
  payload[1] = static_cast<char>(count & 0xFF);
  const auto p = static_cast<std::uint16_t>(payload.size());
  std::string out;
  out.reserve(payload.size() + 11);
  put_u16(out, static_cast<std::uint16_t>(p + 18));  // as FYERS reads it, not the length that follows
  out.push_back(4);  // subscribe
  out.push_back(2);
  out.push_back(1);
  put_u16(out, p);
  out.append(payload);
  out.push_back(2);
  put_u16(out, 1);
  out.push_back(static_cast<char>(channel));
  return out;
}

std::string fyers_ack_request(std::uint32_t message_number) {
  std::string out;
  out.reserve(11);
  put_u16(out, 9);
  out.push_back(3);  // acknowledgement
  out.push_back(1);
  out.push_back(1);
  put_u16(out, 4);
  put_u32(out, message_number);
  return out;
}

namespace {

// The reply's fields are (id, 16-bit length, value) after a field count at 3:
// the result first, then the acknowledgement interval.
HsmAuthReply parse_auth_reply(std::span<const std::uint8_t> frame) {
  // The caller guarantees at least 7 bytes, which covers the reads at 3, 5 and 6. With a one-byte
  // result the interval field starts at 8 and its value at 11.
  HsmAuthReply reply;
  const std::size_t fields = frame[3];
  const std::size_t result_len = read_u16(frame, 5);
  const std::size_t interval_at = 7 + result_len;
  if (fields < 2 || interval_at + 3 > frame.size()) return reply;
  const std::size_t width = read_u16(frame, interval_at + 1);
  const std::size_t value_at = interval_at + 3;
  // The check above ensures value_at is within the frame, so the subtraction cannot wrap.
  // Returning here leaves the interval absent, which is different from an interval of 0.
  if (width > 4 || width > frame.size() - value_at) return reply;
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < width; ++i) value = (value << 8) | frame[value_at + i];
  // The broker's client reads the interval as a signed number; one that is
  // not above 0 turns acknowledgements (and message numbers) off.
  reply.ack_interval = static_cast<std::int32_t>(value) > 0 ? value : 0;
  return reply;
}

}  // namespace

// Byte 2 holds the frame type. Each branch checks the length before reading its header, and a
// frame too short for it is ignored.
HsmFrame parse_hsm_frame(std::span<const std::uint8_t> frame, std::uint32_t ack_interval) {
  if (frame.size() <= 2) return HsmIgnoredFrame{};
  switch (frame[2]) {
    case 1: {
      if (frame.size() < 7) return HsmIgnoredFrame{};
      return parse_auth_reply(frame);
    }
    case 6: {
      if (ack_interval == 0) {
        if (frame.size() < 5) return HsmIgnoredFrame{};
        return HsmDataFrame{std::nullopt, read_u16(frame, 3), 5};
      }
      // The message number takes bytes 3 to 6 and pushes the item count to 7. A wrong ack_interval
      // would therefore shift the reading by four bytes.
      if (frame.size() < 9) return HsmIgnoredFrame{};
      return HsmDataFrame{read_u32(frame, 3), read_u16(frame, 7), 9};
    }
    default: return HsmIgnoredFrame{};
  }
}

}  // namespace tarvine
