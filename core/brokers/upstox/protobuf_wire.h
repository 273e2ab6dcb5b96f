#pragma once
// The Protocol Buffers wire format, read by hand without a schema: varints,
// fixed 64/32-bit values and length-delimited bodies. Every read is bounds-
// checked and moves the cursor past the bytes it consumed, also on failure.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace tarvine::upstox {

using Bytes = std::span<const std::uint8_t>;

enum class WireType : std::uint8_t {
  Varint = 0,
  Fixed64 = 1,
  LengthDelimited = 2,
  StartGroup = 3,
  EndGroup = 4,
  Fixed32 = 5,
};

struct Tag {
  std::uint64_t field = 0;
  std::uint8_t wire_type = 0;  // 0..7; 6 and 7 are not valid wire types
};

// Up to ten bytes, low seven bits each, least significant first; bits past
// bit 63 are dropped. Fails at the end of the bytes or after ten bytes that
// all carry the continuation bit.
std::optional<std::uint64_t> read_varint(Bytes bytes, std::size_t& cursor);

std::optional<Tag> read_tag(Bytes bytes, std::size_t& cursor);

// Little-endian fixed-width values; fail (cursor unchanged) when fewer bytes remain.
std::optional<std::uint64_t> read_fixed64(Bytes bytes, std::size_t& cursor);
std::optional<std::uint32_t> read_fixed32(Bytes bytes, std::size_t& cursor);

// A length varint and that many bytes; fails when the length cannot be read
// or runs past the end (the cursor then stays after the length).
std::optional<Bytes> read_length_delimited(Bytes bytes, std::size_t& cursor);

// The IEEE double held in a fixed 64-bit value.
double double_from_bits(std::uint64_t bits);

}  // namespace tarvine::upstox
