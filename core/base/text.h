#pragma once
// Text helpers shared by every module. "Upper-casing" here changes only the
// ASCII letters; "trimming" removes Unicode white space (UTF-8) at both ends.

#include <optional>
#include <string>
#include <string_view>

namespace tarvine {

std::string_view trim_view(std::string_view s);
std::string trim(std::string_view s);
std::string ascii_upper(std::string_view s);
std::string ascii_lower(std::string_view s);
bool iequals_ascii(std::string_view a, std::string_view b);
bool starts_with_ascii_ci(std::string_view s, std::string_view prefix);
bool is_valid_utf8(std::string_view s);
// Bytes as UTF-8 text: each maximal invalid piece becomes one U+FFFD.
std::string utf8_lossy(std::string_view bytes);
// The well-formed UTF-8 sequence at `i` (advancing past it); nullopt, and no
// advance, for a byte that does not start one.
std::optional<char32_t> decode_utf8(std::string_view s, std::size_t& i);
void append_utf8(std::string& out, char32_t cp);
// UTF-16 as UTF-8; an unpaired surrogate becomes U+FFFD.
std::string utf8_from_utf16_lossy(std::u16string_view units);
// True for a Unicode White_Space code point.
bool is_unicode_space(char32_t c);

}  // namespace tarvine
