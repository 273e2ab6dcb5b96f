/*
 * Trims, compares, converts and checks text held as UTF-8 bytes. One strict decoder, `decode_at`,
 * decides what is well formed for trimming, for single-step decoding and for validation; the lossy
 * repair applies the same byte ranges itself, since it must also know how much of a broken
 * sequence was good. Case changes touch only ASCII letters, so multi-byte sequences pass through
 * them unchanged. The functions share no state.
 */
#include "core/base/text.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tarvine {
namespace {

// Lies far above U+10FFFF, so it cannot be mistaken for a decoded code point.
constexpr char32_t kInvalid = 0xFFFFFFFF;

// `char` may be signed; without the cast, bytes from 0x80 up could turn negative and fail the
// range tests.
constexpr unsigned char byte_at(std::string_view s, std::size_t i) {
  return static_cast<unsigned char>(s[i]);
}

constexpr bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// Decodes one well-formed UTF-8 sequence starting at `pos`; sets `len` to its
// byte length. Overlong forms, surrogates and values above U+10FFFF are refused.
char32_t decode_at(std::string_view s, std::size_t pos, std::size_t& len) {
  // `pos` must be inside `s`, as the lead byte is read unchecked. `len` is set only on success.
  const std::size_t n = s.size() - pos;
  const unsigned char b0 = byte_at(s, pos);
  if (b0 < 0x80) {
    len = 1;
    return b0;
  }
  // Leads C0 and C1 could only start overlong forms, so the range begins at C2. C3 A9 gives 3 << 6
  // | 0x29 = U+00E9.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    if (n < 2 || !is_continuation(byte_at(s, pos + 1))) return kInvalid;
    len = 2;
    return (char32_t(b0 & 0x1F) << 6) | (byte_at(s, pos + 1) & 0x3F);
  }
  if (b0 >= 0xE0 && b0 <= 0xEF) {
    if (n < 3) return kInvalid;
    const unsigned char b1 = byte_at(s, pos + 1), b2 = byte_at(s, pos + 2);
    if (!is_continuation(b1) || !is_continuation(b2)) return kInvalid;
    if (b0 == 0xE0 && b1 < 0xA0) return kInvalid;  // overlong
    if (b0 == 0xED && b1 >= 0xA0) return kInvalid;  // surrogate
    len = 3;
    // The lead gives 4 bits and each continuation 6: E2 82 AC becomes 0x2000 | 0x80 | 0x2C =
    // U+20AC.
    return (char32_t(b0 & 0x0F) << 12) | (char32_t(b1 & 0x3F) << 6) | (b2 & 0x3F);
  }
  if (b0 >= 0xF0 && b0 <= 0xF4) {
    if (n < 4) return kInvalid;
    const unsigned char b1 = byte_at(s, pos + 1), b2 = byte_at(s, pos + 2),
                        b3 = byte_at(s, pos + 3);
    if (!is_continuation(b1) || !is_continuation(b2) || !is_continuation(b3)) return kInvalid;
    if (b0 == 0xF0 && b1 < 0x90) return kInvalid;  // overlong
    if (b0 == 0xF4 && b1 >= 0x90) return kInvalid;  // above U+10FFFF
    len = 4;
    return (char32_t(b0 & 0x07) << 18) | (char32_t(b1 & 0x3F) << 12) |
           (char32_t(b2 & 0x3F) << 6) | (b3 & 0x3F);
  }
  return kInvalid;
}

constexpr char lower_char(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }
constexpr char upper_char(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

}  // namespace

bool is_unicode_space(char32_t c) {
  switch (c) {
    case 0x0009: case 0x000A: case 0x000B: case 0x000C: case 0x000D:
    case 0x0020: case 0x0085: case 0x00A0: case 0x1680:
    case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      // The range ends before U+200B, the zero-width space, which is not White_Space.
      return c >= 0x2000 && c <= 0x200A;
  }
}

std::string_view trim_view(std::string_view s) {
  // Leading: step over whole white-space code points; any invalid byte stops.
  std::size_t begin = 0;
  while (begin < s.size()) {
    const unsigned char b = byte_at(s, begin);
    if (b < 0x80) {
      if (b == ' ' || (b >= 0x09 && b <= 0x0D)) {
        ++begin;
        continue;
      }
      break;
    }
    std::size_t len = 0;
    const char32_t c = decode_at(s, begin, len);
    if (c == kInvalid || !is_unicode_space(c)) break;
    begin += len;
  }
  // Trailing: find the lead byte of the last sequence and decode it from there.
  std::size_t end = s.size();
  // Stopping at `begin` keeps the two scans from crossing, so text that is all white space gives
  // an empty view.
  while (end > begin) {
    const unsigned char b = byte_at(s, end - 1);
    if (b < 0x80) {
      if (b == ' ' || (b >= 0x09 && b <= 0x0D)) {
        --end;
        continue;
      }
      break;
    }
    // Steps back over at most three continuation bytes, the most a sequence can have, and not past
    // `begin`.
    std::size_t lead = end - 1;
    while (lead > begin && end - lead < 4 && is_continuation(byte_at(s, lead))) --lead;
    std::size_t len = 0;
    const char32_t c = decode_at(s.substr(0, end), lead, len);
    // The decoded sequence must end exactly at `end`. In E3 80 80 80 the first three bytes are
    // U+3000 but a stray byte follows, so nothing is trimmed.
    if (c == kInvalid || lead + len != end || !is_unicode_space(c)) break;
    end = lead;
  }
  // The result points into the caller's bytes and is valid only as long as they are.
  return s.substr(begin, end - begin);
}

std::string trim(std::string_view s) { return std::string(trim_view(s)); }

std::string ascii_upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = upper_char(c);
  return out;
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = lower_char(c);
  return out;
}

bool iequals_ascii(std::string_view a, std::string_view b) {
  // ASCII folding keeps the length, so different sizes settle it at once; bytes outside ASCII must
  // match exactly.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower_char(a[i]) != lower_char(b[i])) return false;
  }
  return true;
}

bool starts_with_ascii_ci(std::string_view s, std::string_view prefix) {
  // The size test comes first so that a text shorter than the prefix is a plain mismatch. An empty
  // prefix matches every text.
  return s.size() >= prefix.size() && iequals_ascii(s.substr(0, prefix.size()), prefix);
}

std::optional<char32_t> decode_utf8(std::string_view s, std::size_t& i) {
  if (i >= s.size()) return std::nullopt;
  std::size_t len = 0;
  const char32_t cp = decode_at(s, i, len);
  if (cp == kInvalid) return std::nullopt;
  i += len;
  return cp;
}

// Picks the shortest form by the size of `cp`: U+20AC takes the three-byte branch and gives E2 82
// AC. The value is not checked, so the caller must pass a real code point and no surrogate.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::string utf8_from_utf16_lossy(std::u16string_view units) {
  constexpr char32_t kReplacement = 0xFFFD;
  std::string out;
  // Only a starting size: a unit from 0x80 up can need two or three bytes, and the string then
  // grows.
  out.reserve(units.size());
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char16_t u = units[i];
    // A high surrogate counts only with a low one right behind it; the length test guards the look
    // at the next unit.
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
        units[i + 1] <= 0xDFFF) {
      // Each half carries 10 bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
      append_utf8(out, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(units[i + 1]) - 0xDC00));
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      // Only this one unit is used up, so the next is judged on its own.
      append_utf8(out, kReplacement);
    } else {
      append_utf8(out, u);
    }
  }
  return out;
}

bool is_valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    // ASCII runs are the common case: check eight bytes at a time.
    while (i + 8 <= s.size()) {
      std::uint64_t word = 0;
      // Copied rather than read through a cast pointer, because `i` need not be aligned for a
      // 64-bit load.
      std::memcpy(&word, s.data() + i, sizeof word);
      // The mask picks the top bit of all eight bytes, so byte order does not matter. A set bit
      // hands over to the decoder, one sequence at a time.
      if (word & 0x8080808080808080ULL) break;
      i += 8;
    }
    // The fast loop can land exactly on the end, where `decode_at` would have no lead byte to
    // read.
    if (i >= s.size()) break;
    std::size_t len = 0;
    if (decode_at(s, i, len) == kInvalid) return false;
    i += len;
  }
  return true;
}

std::string utf8_lossy(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    std::size_t len = 0;
    // E0, ED, F0 and F4 narrow this range to shut out overlong forms, surrogates and values above
    // U+10FFFF. E0 80 80 therefore fails at its second byte and gives three replacements, one per
    // byte.
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (b0 < 0x80) {
      out += static_cast<char>(b0);
      ++i;
      continue;
    } else if (b0 >= 0xC2 && b0 <= 0xDF) {
      len = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      len = 3;
      if (b0 == 0xE0) lo = 0xA0;
      if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      len = 4;
      if (b0 == 0xF0) lo = 0x90;
      if (b0 == 0xF4) hi = 0x8F;
    }
    // Maximal valid prefix of a broken sequence becomes one replacement char.
    std::size_t good = 1;
    if (len > 0) {
      while (good < len && i + good < s.size()) {
        const auto b = static_cast<unsigned char>(s[i + good]);
        const unsigned char min = good == 1 ? lo : 0x80;
        const unsigned char max = good == 1 ? hi : 0xBF;
        // The offending byte is not consumed: E2 82 41 becomes one U+FFFD for the first two bytes,
        // then "A".
        if (b < min || b > max) break;
        ++good;
      }
    }
    if (len > 0 && good == len) {
      out.append(s.substr(i, len));
    } else {
      out += "\xEF\xBF\xBD";
    }
    i += good;
  }
  return out;
}

}  // namespace tarvine
