#pragma once
// The Protocol Buffers wire format, read by hand: varints, fixed 64/32-bit
// values, length-delimited bodies, and whole messages field by field. Every
// read is bounds-checked and moves the cursor past the bytes it consumed,
// also on failure. Inline: the feed decoder calls these for every field.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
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

inline std::uint64_t byteswap64(std::uint64_t v) {
  std::uint64_t out = 0;
  for (int i = 0; i < 8; ++i) out = (out << 8) | ((v >> (8 * i)) & 0xFF);
  return out;
}

// Groups nested deeper than this inside one skipped group make the message
// malformed: a hostile frame of nested groups must not run away.
inline constexpr int kMaxGroupDepth = 64;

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

// The tag of field `number` with wire type `wire`, as it stands on the wire.
constexpr std::uint64_t field_tag(std::uint64_t number, WireType wire) {
  return (number << 3) | static_cast<std::uint64_t>(wire);
}

// Reads one message field by field: the caller reads a tag, then reads the
// value as the schema says that tag holds it, or skips it. One dispatch per
// field; one-byte tags, varints and lengths (nearly all of a feed's) take a
// short path. Every read is bounds-checked; false means malformed.
class FieldReader {
 public:
  explicit FieldReader(Bytes message) : bytes_(message) {}

  bool done() const { return cursor_ >= bytes_.size(); }

  bool tag(std::uint64_t& out) { return varint(out); }

  bool varint(std::uint64_t& out) {
    if (cursor_ < bytes_.size() && bytes_[cursor_] < 0x80) {
      out = bytes_[cursor_++];
      return true;
    }
    const auto v = read_varint(bytes_, cursor_);
    if (!v) return false;
    out = *v;
    return true;
  }

  // int64 travels as the two's complement of its 64 bits.
  bool int64(std::int64_t& out) {
    std::uint64_t v;
    if (!varint(v)) return false;
    out = static_cast<std::int64_t>(v);
    return true;
  }

  bool fixed64(std::uint64_t& out) {
    if (bytes_.size() - cursor_ < 8) return false;
    std::uint64_t v;
    std::memcpy(&v, bytes_.data() + cursor_, sizeof v);
    if constexpr (std::endian::native == std::endian::big) v = byteswap64(v);
    out = v;
    cursor_ += 8;
    return true;
  }

  bool float64(double& out) {
    std::uint64_t bits;
    if (!fixed64(bits)) return false;
    out = double_from_bits(bits);
    return true;
  }

  bool body(Bytes& out) {
    std::uint64_t length;
    if (!varint(length)) return false;
    // Compared as remaining room, so a huge length cannot wrap the sum.
    if (length > bytes_.size() - cursor_) return false;
    out = bytes_.subspan(cursor_, static_cast<std::size_t>(length));
    cursor_ += static_cast<std::size_t>(length);
    return true;
  }

  // Steps over the value of a field of any wire type, a whole group
  // included; a stray end-group tag or wire type 6 or 7 is malformed.
  bool skip(std::uint64_t tag) {
    switch (static_cast<WireType>(tag & 0x7)) {
      case WireType::Varint: {
        std::uint64_t v;
        return varint(v);
      }
      case WireType::Fixed64:
        return read_fixed64(bytes_, cursor_).has_value();
      case WireType::LengthDelimited: {
        Bytes b;
        return body(b);
      }
      case WireType::StartGroup:
        return detail::skip_group(bytes_, cursor_, tag >> 3, 1);
      case WireType::Fixed32:
        return read_fixed32(bytes_, cursor_).has_value();
      default:
        return false;
    }
  }

 private:
  Bytes bytes_;
  std::size_t cursor_ = 0;
};

// Hands every tag of `message` to `on_field(tag, reader)`, which reads or
// skips its value and returns false when something in it is malformed.
template <typename OnField>
bool for_each_field(Bytes message, OnField&& on_field) {
  FieldReader reader(message);
  std::uint64_t tag;
  while (!reader.done()) {
    if (!reader.tag(tag) || !on_field(tag, reader)) return false;
  }
  return true;
}

}  // namespace tarvine::upstox
