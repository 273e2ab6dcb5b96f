/*
 * Turns a secret, or a six-digit code typed as it is, into the text of a one-time code. Both entry
 * points trim the input, hand six digits straight back, and otherwise decode the Base32 text to
 * key bytes that go into the HMAC computation with a 30-second step. One is given the time; the
 * other reads the system clock, and does so after decoding, so a bad secret is reported before a
 * clock error.
 */
#include "core/totp/totp.h"

#include <chrono>
#include <fmt/format.h>

#include "core/base/hash.h"
#include "core/base/text.h"

namespace tarvine {
namespace {

// Decodes one UTF-8 sequence at `s[i]`; returns its code point and length
// (a broken byte counts as one character U+FFFD).
std::pair<char32_t, std::size_t> next_code_point(std::string_view s, std::size_t i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) return {b0, 1};
  std::size_t len = 0;
  char32_t cp = 0;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2;
    cp = b0 & 0x1F;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3;
    cp = b0 & 0x0F;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4;
    cp = b0 & 0x07;
  } else {
    return {U'\uFFFD', 1};
  }
  // A sequence cut off by the end of the text uses up one byte only, so the bytes after it are
  // read afresh. The length is at least 1 on every path, which keeps the caller's loop moving.
  if (i + len > s.size()) return {U'\uFFFD', 1};
  for (std::size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return {U'\uFFFD', 1};
    cp = (cp << 6) | (b & 0x3F);
  }
  return {cp, len};
}

bool is_six_digits(std::string_view s) {
  if (s.size() != 6) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Letters give 0 to 25 and the digits 2 to 7 give 26 to 31, so '7' is 5 + 26 = 31. Everything
// else, including 0, 1, 8 and 9, gives -1.
int base32_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= '2' && c <= '7') return c - '2' + 26;
  return -1;
}

}  // namespace

Result<std::vector<std::uint8_t>> decode_base32_secret(std::string_view secret) {
  // Normalised characters, each kept as its original UTF-8 bytes so that an
  // invalid one is named exactly as the user wrote it.
  std::vector<std::string_view> chars;
  for (std::size_t i = 0; i < secret.size();) {
    const auto [cp, len] = next_code_point(secret, i);
    const std::string_view piece = secret.substr(i, len);
    i += len;
    if (cp == U'-' || cp == U'=' || is_unicode_space(cp)) continue;
    chars.push_back(piece);
  }
  // Text made up only of blanks, dashes and '=' also ends here.
  if (chars.empty()) return fail("TOTP secret is empty");

  std::vector<std::uint8_t> out;
  out.reserve(chars.size() * 5 / 8);
  std::uint32_t buffer = 0;
  int bits = 0;
  for (std::string_view piece : chars) {
    int value = -1;
    // Only one-byte pieces can be Base32; longer ones keep -1 and are reported whole.
    if (piece.size() == 1) {
      char c = piece[0];
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      value = base32_value(c);
    }
    if (value < 0) {
      // A broken UTF-8 byte is shown as the replacement character.
      const bool broken = piece.size() == 1 && static_cast<unsigned char>(piece[0]) >= 0x80;
      return fail(fmt::format("Invalid Base32 character '{}' in TOTP secret",
                              broken ? std::string_view("\xEF\xBF\xBD") : piece));
    }
    // Used bits are not cleared: they drop off the top of the 32-bit buffer, and the mask below
    // hides the rest. 'MY' is 12 and 24, so the buffer holds 12 * 32 + 24 = 408 in 10 bits; 408 >>
    // 2 gives the byte 0x66 and two bits are left over.
    buffer = (buffer << 5) | static_cast<std::uint32_t>(value);
    bits += 5;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<std::uint8_t>((buffer >> bits) & 0xFF));
    }
  }
  return out;
}

std::string totp_code(const std::vector<std::uint8_t>& key, std::uint64_t unix_seconds,
                      std::uint64_t step_seconds, std::uint32_t digits) {
  const std::uint64_t counter = step_seconds == 0 ? 0 : unix_seconds / step_seconds;
  std::uint8_t message[8];
  // The counter goes in with its highest byte first. Second 59 with a step of 30 is counter 1:
  // seven zero bytes, then 1.
  for (int i = 0; i < 8; ++i) message[i] = static_cast<std::uint8_t>(counter >> (56 - 8 * i));

  const std::string mac_bytes =
      hmac_sha1(std::string_view(reinterpret_cast<const char*>(key.data()), key.size()),
                std::string_view(reinterpret_cast<const char*>(message), sizeof message));
  // char may be signed, and without the cast a byte from 0x80 up would spread its sign bit over
  // the number below.
  const auto mac = [&](std::size_t i) { return static_cast<std::uint8_t>(mac_bytes[i]); };
  // The offset is 0 to 15, so the last byte read is at most 18, inside the 20 bytes of a SHA-1
  // MAC.
  const std::size_t offset = mac(19) & 0x0F;
  const std::uint32_t number = (static_cast<std::uint32_t>(mac(offset) & 0x7F) << 24) |
                               (static_cast<std::uint32_t>(mac(offset + 1)) << 16) |
                               (static_cast<std::uint32_t>(mac(offset + 2)) << 8) |
                               static_cast<std::uint32_t>(mac(offset + 3));

  // 10^digits stops growing once it passes any 31-bit number.
  std::uint64_t modulus = 1;
  for (std::uint32_t i = 0; i < digits && modulus <= 0xFFFFFFFFull; ++i) modulus *= 10;
  const std::string code = std::to_string(number % modulus);
  if (code.size() >= digits) return code;
  // Leading zeros belong to the code: 5000042 with six digits leaves 42, which becomes "000042".
  return std::string(digits - code.size(), '0') + code;
}

Result<std::string> generate_totp_at(std::string_view secret, std::uint64_t unix_seconds) {
  const std::string_view trimmed = trim_view(secret);
  // This test has to come before decoding, because digits such as 234567 are valid Base32 as well.
  if (is_six_digits(trimmed)) return std::string(trimmed);
  auto key = decode_base32_secret(trimmed);
  if (!key) return std::move(key).take_error();
  return totp_code(*key, unix_seconds, 30, 6);
}

Result<std::string> generate_totp(std::string_view secret) {
  const std::string_view trimmed = trim_view(secret);
  if (is_six_digits(trimmed)) return std::string(trimmed);
  auto key = decode_base32_secret(trimmed);
  if (!key) return std::move(key).take_error();
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  // A negative count would turn into a huge unsigned time in the cast below.
  if (since_epoch.count() < 0) {
    return fail("System clock error: the system time is before the Unix epoch");
  }
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
  return totp_code(*key, static_cast<std::uint64_t>(seconds), 30, 6);
}

}  // namespace tarvine
