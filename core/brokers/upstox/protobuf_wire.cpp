/*
 * Pulls single wire values out of a byte span, starting at the caller's cursor and moving it on.
 * Tags and length prefixes both go through read_varint and share its limits. A length-delimited
 * body comes back as a view into the caller's bytes, valid only as long as they are.
 */
#include "core/brokers/upstox/protobuf_wire.h"

#include <bit>

namespace tarvine::upstox {

// The bytes AC 02 give 0x2C | 2 << 7 = 300.
std::optional<std::uint64_t> read_varint(Bytes bytes, std::size_t& cursor) {
  std::uint64_t value = 0;
  for (unsigned i = 0; i < 10; ++i) {
    if (cursor >= bytes.size()) return std::nullopt;
    const std::uint8_t b = bytes[cursor++];
    const unsigned shift = 7 * i;
    // The tenth byte lands at bit 63: only its lowest bit still fits.
    value |= static_cast<std::uint64_t>(b & 0x7F) << shift;
    if (b < 0x80) return value;
  }
  return std::nullopt;
}

// The byte 0x0A is 10: field 10 >> 3 = 1, wire type 10 & 7 = 2.
std::optional<Tag> read_tag(Bytes bytes, std::size_t& cursor) {
  const auto tag = read_varint(bytes, cursor);
  if (!tag) return std::nullopt;
  return Tag{*tag >> 3, static_cast<std::uint8_t>(*tag & 0x7)};
}

std::optional<std::uint64_t> read_fixed64(Bytes bytes, std::size_t& cursor) {
  // The cursor is tested first, since the unsigned subtraction would otherwise wrap to a huge
  // number.
  if (cursor > bytes.size() || bytes.size() - cursor < 8) return std::nullopt;
  std::uint64_t value = 0;
  for (unsigned i = 0; i < 8; ++i) value |= static_cast<std::uint64_t>(bytes[cursor + i]) << (8 * i);
  cursor += 8;
  return value;
}

std::optional<std::uint32_t> read_fixed32(Bytes bytes, std::size_t& cursor) {
  if (cursor > bytes.size() || bytes.size() - cursor < 4) return std::nullopt;
  std::uint32_t value = 0;
  for (unsigned i = 0; i < 4; ++i) value |= static_cast<std::uint32_t>(bytes[cursor + i]) << (8 * i);
  cursor += 4;
  return value;
}

std::optional<Bytes> read_length_delimited(Bytes bytes, std::size_t& cursor) {
  const auto length = read_varint(bytes, cursor);
  if (!length) return std::nullopt;
  // Compared as remaining room, so a huge length cannot wrap the sum.
  if (cursor > bytes.size() || *length > bytes.size() - cursor) return std::nullopt;
  const Bytes body = bytes.subspan(cursor, static_cast<std::size_t>(*length));
  cursor += body.size();
  return body;
}

double double_from_bits(std::uint64_t bits) { return std::bit_cast<double>(bits); }

}  // namespace tarvine::upstox
