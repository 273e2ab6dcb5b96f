#pragma once
// The Protocol Buffers wire format, read by hand: varints, fixed 64/32-bit
// values, length-delimited bodies and whole fields. Every read is bounds-
// checked and moves the cursor past the bytes it consumed, also on failure.
// Inline: the feed decoder calls these once per field of every frame.

#include <bit>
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
inline std::optional<std::uint64_t> read_varint(Bytes bytes, std::size_t& cursor) {
  std::uint64_t value = 0;
  for (unsigned i = 0; i < 10; ++i) {
    if (cursor >= bytes.size()) return std::nullopt;
    const std::uint8_t b = bytes[cursor++];
    // The tenth byte lands at bit 63: only its lowest bit still fits.
    value |= static_cast<std::uint64_t>(b & 0x7F) << (7 * i);
    if (b < 0x80) return value;
  }
  return std::nullopt;
}

inline std::optional<Tag> read_tag(Bytes bytes, std::size_t& cursor) {
  const auto tag = read_varint(bytes, cursor);
  if (!tag) return std::nullopt;
  return Tag{*tag >> 3, static_cast<std::uint8_t>(*tag & 0x7)};
}

// Little-endian fixed-width values; fail (cursor unchanged) when fewer bytes remain.
inline std::optional<std::uint64_t> read_fixed64(Bytes bytes, std::size_t& cursor) {
  if (cursor > bytes.size() || bytes.size() - cursor < 8) return std::nullopt;
  std::uint64_t value = 0;
  for (unsigned i = 0; i < 8; ++i) value |= static_cast<std::uint64_t>(bytes[cursor + i]) << (8 * i);
  cursor += 8;
  return value;
}

inline std::optional<std::uint32_t> read_fixed32(Bytes bytes, std::size_t& cursor) {
  if (cursor > bytes.size() || bytes.size() - cursor < 4) return std::nullopt;
  std::uint32_t value = 0;
  for (unsigned i = 0; i < 4; ++i) value |= static_cast<std::uint32_t>(bytes[cursor + i]) << (8 * i);
  cursor += 4;
  return value;
}

// A length varint and that many bytes; fails when the length cannot be read
// or runs past the end (the cursor then stays after the length).
inline std::optional<Bytes> read_length_delimited(Bytes bytes, std::size_t& cursor) {
  const auto length = read_varint(bytes, cursor);
  if (!length) return std::nullopt;
  // Compared as remaining room, so a huge length cannot wrap the sum.
  if (cursor > bytes.size() || *length > bytes.size() - cursor) return std::nullopt;
  const Bytes body = bytes.subspan(cursor, static_cast<std::size_t>(*length));
  cursor += body.size();
  return body;
}

// The IEEE double held in a fixed 64-bit value.
inline double double_from_bits(std::uint64_t bits) { return std::bit_cast<double>(bits); }

// Groups nested deeper than this inside one skipped group make the message
// malformed: a hostile frame of nested groups must not run away.
inline constexpr int kMaxGroupDepth = 64;

// One whole field: its number, wire type and value. Groups are skipped as a
// whole (their fields are not wanted) and come back as a field without value.
struct WireField {
  std::uint64_t number = 0;
  WireType wire = WireType::Varint;
  std::uint64_t value = 0;  // varint and fixed values (fixed32 widened)
  Bytes body;               // length-delimited bodies
};

enum class FieldStep : std::uint8_t { field, end, malformed };

namespace detail {

// Skips a group's fields up to the end-group tag of the same field number.
inline bool skip_group(Bytes bytes, std::size_t& cursor, std::uint64_t number, int depth) {
  if (depth > kMaxGroupDepth) return false;
  for (;;) {
    const auto tag = read_tag(bytes, cursor);
    if (!tag) return false;
    switch (static_cast<WireType>(tag->wire_type)) {
      case WireType::Varint:
        if (!read_varint(bytes, cursor)) return false;
        break;
      case WireType::Fixed64:
        if (!read_fixed64(bytes, cursor)) return false;
        break;
      case WireType::LengthDelimited:
        if (!read_length_delimited(bytes, cursor)) return false;
        break;
      case WireType::StartGroup:
        if (!skip_group(bytes, cursor, tag->field, depth + 1)) return false;
        break;
      case WireType::EndGroup:
        return tag->field == number;
      case WireType::Fixed32:
        if (!read_fixed32(bytes, cursor)) return false;
        break;
      default:
        return false;
    }
  }
}

}  // namespace detail

// The next field of a message; `end` once the cursor reaches the end of the
// bytes, `malformed` for a cut-short field, a stray end-group tag or wire
// type 6 or 7.
inline FieldStep next_field(Bytes bytes, std::size_t& cursor, WireField& out) {
  if (cursor >= bytes.size()) return FieldStep::end;
  std::uint64_t tag;
  const std::uint8_t first = bytes[cursor];
  if (first < 0x80) {  // one-byte tags: every field of the feed schema
    tag = first;
    ++cursor;
  } else {
    const auto long_tag = read_varint(bytes, cursor);
    if (!long_tag) return FieldStep::malformed;
    tag = *long_tag;
  }
  out.number = tag >> 3;
  out.wire = static_cast<WireType>(tag & 0x7);
  switch (out.wire) {
    case WireType::Varint: {
      const auto v = read_varint(bytes, cursor);
      if (!v) return FieldStep::malformed;
      out.value = *v;
      return FieldStep::field;
    }
    case WireType::Fixed64: {
      const auto v = read_fixed64(bytes, cursor);
      if (!v) return FieldStep::malformed;
      out.value = *v;
      return FieldStep::field;
    }
    case WireType::LengthDelimited: {
      const auto body = read_length_delimited(bytes, cursor);
      if (!body) return FieldStep::malformed;
      out.body = *body;
      return FieldStep::field;
    }
    case WireType::StartGroup:
      if (!detail::skip_group(bytes, cursor, out.number, 1)) return FieldStep::malformed;
      return FieldStep::field;
    case WireType::Fixed32: {
      const auto v = read_fixed32(bytes, cursor);
      if (!v) return FieldStep::malformed;
      out.value = *v;
      return FieldStep::field;
    }
    default:
      return FieldStep::malformed;
  }
}

}  // namespace tarvine::upstox
