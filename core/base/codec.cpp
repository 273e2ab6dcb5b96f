/*
 * Converts between raw bytes and their Base64, hex and percent-encoded text forms. Both Base64
 * variants share one encoder and one decoder, which take the alphabet or its reverse table as an
 * argument; padding is handled outside the decoder. The form functions encode each name and value,
 * join them, and hand the result to the code that splices it into a URL. Encoders cannot reject
 * input, while decoders return a failure that names the offending symbol or length. There is no
 * mutable shared state.
 */
#include "core/base/codec.h"

#include <fmt/format.h>

#include <array>
#include <cstdint>

namespace tarvine {
namespace {

constexpr char kStdAlphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kUrlAlphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
constexpr char kUpperHex[] = "0123456789ABCDEF";
constexpr char kLowerHex[] = "0123456789abcdef";
// Marks bytes outside the alphabet. Real entries are 0 to 63, so 0xFF cannot be mistaken for one.
constexpr std::uint8_t kNoValue = 0xFF;

using DecodeTable = std::array<std::uint8_t, 256>;

// Inverts an alphabet of 64 distinct characters, at compile time for both tables below. 'A' maps
// to 0 in each; '/' maps to 63 in the standard table and to kNoValue in the URL one.
constexpr DecodeTable make_table(const char* alphabet) {
  DecodeTable t{};
  for (auto& v : t) v = kNoValue;
  for (std::uint8_t i = 0; i < 64; ++i) t[static_cast<unsigned char>(alphabet[i])] = i;
  return t;
}

constexpr DecodeTable kStdTable = make_table(kStdAlphabet);
constexpr DecodeTable kUrlTable = make_table(kUrlAlphabet);

std::string encode64(std::string_view bytes, const char* alphabet, bool pad) {
  std::string out;
  // Four characters for each group of three bytes begun: 4 bytes reserve 8. Unpadded output may
  // end up shorter.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    // The casts through uint8_t stop a negative char from sign-extending over its neighbours.
    // "Man" gives 0x4D616E, split into 19, 22, 5 and 46, which is "TWFu".
    const std::uint32_t n = (std::uint32_t(std::uint8_t(bytes[i])) << 16) |
                            (std::uint32_t(std::uint8_t(bytes[i + 1])) << 8) |
                            std::uint8_t(bytes[i + 2]);
    out += alphabet[n >> 18];
    out += alphabet[(n >> 12) & 63];
    out += alphabet[(n >> 6) & 63];
    out += alphabet[n & 63];
  }
  const std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    // One leftover byte fills two characters and two fill three, with zeros in the unused low
    // bits: "M" becomes "TQ==" and "Ma" becomes "TWE=", or "TQ" and "TWE" without padding.
    std::uint32_t n = std::uint32_t(std::uint8_t(bytes[i])) << 16;
    if (rest == 2) n |= std::uint32_t(std::uint8_t(bytes[i + 1])) << 8;
    out += alphabet[n >> 18];
    out += alphabet[(n >> 12) & 63];
    if (rest == 2) out += alphabet[(n >> 6) & 63];
    if (pad) out.append(rest == 1 ? 2 : 1, '=');
  }
  return out;
}

// Decodes `data`, which holds no padding; offsets in messages count from its start.
Result<std::string> decode64(std::string_view data, const DecodeTable& table) {
  std::string out;
  out.reserve(data.size() / 4 * 3 + 2);
  std::uint32_t acc = 0;
  int bits = 0;
  for (std::size_t i = 0; i < data.size(); ++i) {
    const auto c = static_cast<unsigned char>(data[i]);
    const std::uint8_t v = table[c];
    if (v == kNoValue) return fail(fmt::format("Invalid symbol {}, offset {}.", c, i));
    // Old bits may shift out of the top of acc without harm: at most 12 are pending at a time, and
    // bits counts those not yet written.
    acc = (acc << 6) | v;
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((acc >> bits) & 0xFF);
    }
  }
  // A single character left over holds 6 bits, too few for a byte. The test follows the loop, so a
  // foreign symbol is reported before a bad length.
  if (data.size() % 4 == 1) return fail("Invalid input length.");
  // The bits left over in the last character must be zero, else two texts
  // would decode to the same bytes.
  if (bits > 0 && (acc & ((1u << bits) - 1)) != 0) {
    // "TR" ends here: R is 17, binary 010001, and its low four bits are not zero, so offset 1 is
    // reported.
    const std::size_t last = data.size() - 1;
    return fail(fmt::format("Invalid last symbol {}, offset {}.",
                            static_cast<unsigned char>(data[last]), last));
  }
  return out;
}

std::string percent_encode(std::string_view text, bool form) {
  std::string out;
  out.reserve(text.size() + text.size() / 2);
  for (const char ch : text) {
    // The unsigned value keeps the hex digit indexes below in 0 to 15 for bytes above 127; UTF-8
    // "é" becomes "%C3%A9".
    const auto c = static_cast<unsigned char>(ch);
    const bool alnum = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    const bool kept = alnum || c == '-' || c == '.' || c == '_' || (form ? c == '*' : c == '~');
    if (kept) {
      out += ch;
    } else if (form && c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kUpperHex[c >> 4];
      out += kUpperHex[c & 15];
    }
  }
  return out;
}

// The structured binding lets one body serve both FormField and string pairs. Empty names or
// values still produce their "=".
template <class Fields>
std::string form_join(const Fields& fields) {
  std::string out;
  bool first = true;
  for (const auto& [name, value] : fields) {
    if (!first) out += '&';
    first = false;
    out += form_encode(name);
    out += '=';
    out += form_encode(value);
  }
  return out;
}

std::string with_query(std::string_view url, const std::string& encoded) {
  if (encoded.empty()) return std::string(url);
  const std::size_t hash = url.find('#');
  // Without a fragment, hash is npos and substr takes the whole URL.
  const std::string_view head = url.substr(0, hash);
  const std::string_view fragment = hash == std::string_view::npos ? "" : url.substr(hash);
  std::string out(head);
  const std::size_t q = head.find('?');
  if (q == std::string_view::npos) {
    out += '?';
  } else if (q + 1 < head.size() && head.back() != '&') {
    // Reached when the query already has text. After a bare "?" or a closing "&" no separator is
    // added: "/p?x=1#f" with "y=2" gives "/p?x=1&y=2#f", and "/p?" gives "/p?y=2".
    out += '&';
  }
  out += encoded;
  out += fragment;
  return out;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string base64_encode(std::string_view bytes) { return encode64(bytes, kStdAlphabet, true); }

Result<std::string> base64_decode(std::string_view text) {
  std::size_t pad = 0;
  while (pad < text.size() && pad < 2 && text[text.size() - 1 - pad] == '=') ++pad;
  const std::string_view data = text.substr(0, text.size() - pad);
  // An "=" inside the data is reported as a foreign symbol at its offset.
  auto decoded = decode64(data, kStdTable);
  if (!decoded) return decoded;
  // The padding must be exactly what the data length calls for: none after full groups, two for a
  // remainder of 2, one for 3. "TQ=" therefore fails. A remainder of 1 was already refused by
  // decode64.
  if (text.size() % 4 != 0 || (data.size() % 4 == 0 ? pad != 0 : pad != 4 - data.size() % 4)) {
    return fail("Invalid padding");
  }
  return decoded;
}

std::string base64url_encode_unpadded(std::string_view bytes) {
  return encode64(bytes, kUrlAlphabet, false);
}

Result<std::string> base64url_decode_unpadded(std::string_view text) {
  // "=" is not in the URL table, so padded text fails as an invalid symbol.
  return decode64(text, kUrlTable);
}

std::string hex_encode(std::string_view bytes) {
  std::string out(bytes.size() * 2, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    out[2 * i] = kLowerHex[b >> 4];
    out[2 * i + 1] = kLowerHex[b & 15];
  }
  return out;
}

Result<std::string> hex_decode(std::string_view text) {
  if (text.size() % 2 != 0) return fail("Odd number of digits");
  std::string out(text.size() / 2, '\0');
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int hi = hex_value(text[i]), lo = hex_value(text[i + 1]);
    if (hi < 0 || lo < 0) {
      // Reports the first bad digit of the pair: "4g" fails at position 1, "g4" at position 0.
      const std::size_t at = hi < 0 ? i : i + 1;
      return fail(fmt::format("Invalid character {} at position {}",
                              static_cast<unsigned char>(text[at]), at));
    }
    out[i / 2] = static_cast<char>(hi * 16 + lo);
  }
  return out;
}

std::string url_encode_component(std::string_view text) { return percent_encode(text, false); }

std::string form_encode(std::string_view text) { return percent_encode(text, true); }

std::string form_urlencode(std::initializer_list<FormField> fields) { return form_join(fields); }

std::string form_urlencode(const std::vector<std::pair<std::string, std::string>>& fields) {
  return form_join(fields);
}

std::string append_query(std::string_view url, std::initializer_list<FormField> fields) {
  return with_query(url, form_urlencode(fields));
}

std::string append_query(std::string_view url,
                         const std::vector<std::pair<std::string, std::string>>& fields) {
  return with_query(url, form_urlencode(fields));
}

}  // namespace tarvine
