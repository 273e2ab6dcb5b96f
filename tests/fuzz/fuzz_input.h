#pragma once
// Small helpers shared by the fuzz targets: views of libFuzzer's input and a
// check that stops the run (a finding) when an invariant of a parser breaks.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string_view>
#include <vector>

namespace tarvine::fuzz {

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

inline std::span<const std::uint8_t> as_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Pieces of `text` between `separator` bytes (several messages in one input).
inline std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> out;
  std::size_t begin = 0;
  while (begin <= text.size()) {
    const std::size_t end = text.find(separator, begin);
    if (end == std::string_view::npos) {
      out.push_back(text.substr(begin));
      break;
    }
    out.push_back(text.substr(begin, end - begin));
    begin = end + 1;
  }
  return out;
}

// Messages framed in one input as a 2-byte little-endian length and that
// many bytes (the last one may be short): lets the seeds hold any byte.
inline std::vector<std::string_view> framed(std::string_view text) {
  std::vector<std::string_view> out;
  while (text.size() >= 2) {
    const std::size_t len = static_cast<unsigned char>(text[0]) |
                            (static_cast<std::size_t>(static_cast<unsigned char>(text[1])) << 8);
    text.remove_prefix(2);
    out.push_back(text.substr(0, len));
    text.remove_prefix(out.back().size());
  }
  return out;
}

// Aborts (libFuzzer keeps the input) when a parser's promise does not hold.
inline void require(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "fuzz invariant broken: %s\n", what);
  std::abort();
}

}  // namespace tarvine::fuzz
