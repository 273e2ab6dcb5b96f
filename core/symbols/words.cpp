#include "core/symbols/words.h"

#include <cstddef>

#include "core/base/text.h"

namespace tarvine::symbols {
namespace {

// Length in bytes of the white-space character at `i`, or 0 when there is none.
std::size_t space_at(std::string_view s, std::size_t i) {
  const auto c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) return (c == ' ' || (c >= 0x09 && c <= 0x0D)) ? 1 : 0;
  std::size_t len = 0;
  char32_t cp = 0;
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
    cp = c & 0x1F;
  } else if ((c & 0xF0) == 0xE0) {
    // Overlong forms are no white space, as in trimming.
    if (c == 0xE0 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) < 0xA0) return 0;
    len = 3;
    cp = c & 0x0F;
  } else {
    // Four-byte characters hold no white space; stray bytes are not space either.
    return 0;
  }
  if (i + len > s.size()) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  return is_unicode_space(cp) ? len : 0;
}

// Byte length of the (possibly invalid) character at `i`, at least 1.
std::size_t char_len(std::string_view s, std::size_t i) {
  const auto c = static_cast<unsigned char>(s[i]);
  std::size_t len = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3
                                   : (c & 0xF8) == 0xF0 ? 4 : 1;
  return i + len > s.size() ? 1 : len;
}

}  // namespace

std::vector<std::string_view> split_words(std::string_view s) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  std::size_t start = std::string_view::npos;
  while (i < s.size()) {
    const std::size_t sp = space_at(s, i);
    if (sp != 0) {
      if (start != std::string_view::npos) {
        words.push_back(s.substr(start, i - start));
        start = std::string_view::npos;
      }
      i += sp;
    } else {
      if (start == std::string_view::npos) start = i;
      i += char_len(s, i);
    }
  }
  if (start != std::string_view::npos) words.push_back(s.substr(start));
  return words;
}

std::string_view first_word(std::string_view s) {
  std::size_t i = 0;
  std::size_t start = std::string_view::npos;
  while (i < s.size()) {
    const std::size_t sp = space_at(s, i);
    if (sp != 0) {
      if (start != std::string_view::npos) return s.substr(start, i - start);
      i += sp;
    } else {
      if (start == std::string_view::npos) start = i;
      i += char_len(s, i);
    }
  }
  return start == std::string_view::npos ? std::string_view{} : s.substr(start);
}

}  // namespace tarvine::symbols
