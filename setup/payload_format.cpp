/*
 * Turns the trailer and index texts into checked offsets and sizes, without reading the file
 * itself. The small helpers consume a string_view from the front, so a parser is a chain of
 * expected fields. The trailer has to be parsed first: its start and index_offset bound the range
 * that parse_payload_index divides among the parts. Nothing is returned from a partly valid text,
 * and each failure is worded through payload_damaged.
 */
#include "setup/payload_format.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>

namespace tarvine {
namespace {

// 1 to 20 decimal digits that fit 64 bits.
std::optional<std::uint64_t> parse_u64(std::string_view digits) {
  // Leading zeros are accepted, as the trailer pads its numbers to 20 digits. That is also the
  // length of the largest 64-bit value.
  if (digits.empty() || digits.size() > 20) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, since unsigned overflow would wrap silently. After
    // 1844674407370955161 a digit 5 still fits and gives the 64-bit maximum; a digit 6 lowers the
    // limit to 1844674407370955160 and is refused.
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// Digests are compared as text, so upper-case hex is refused here rather than failing later as a
// mismatch.
bool is_sha256_text(std::string_view s) {
  return s.size() == 64 &&
         std::all_of(s.begin(), s.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Blanks and line ends are excluded because the index uses them as separators.
bool is_part_name(std::string_view s) {
  return !s.empty() && s.size() <= kPayloadMaxNameLength &&
         std::all_of(s.begin(), s.end(), [](char c) {
           return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
                  c == '_' || c == '-';
         });
}

// Takes `field` from the front of `s` when it is there.
bool take(std::string_view& s, std::string_view field) {
  // substr shortens itself at the end of the text, so a short `s` compares unequal instead of
  // throwing. On a mismatch `s` is left untouched.
  if (s.substr(0, field.size()) != field) return false;
  s.remove_prefix(field.size());
  return true;
}

// Gives fewer than `n` characters when the text runs out; callers notice through the length or
// digit check on the result, or through the next field.
std::string_view take_n(std::string_view& s, std::size_t n) {
  const std::string_view out = s.substr(0, n);
  s.remove_prefix(out.size());
  return out;
}

}  // namespace

std::string payload_damaged(std::string_view what) {
  return fmt::format("The setup file is damaged: {}. Download the setup program again.", what);
}

Result<PayloadTrailer> parse_payload_trailer(std::string_view tail, std::uint64_t file_size) {
  if (file_size < kPayloadTrailerSize || tail.size() != kPayloadTrailerSize ||
      tail.substr(0, kPayloadMagic.size()) != kPayloadMagic) {
    return fail(payload_damaged("it carries no installation payload at its end"));
  }
  std::string_view s = tail;
  PayloadTrailer t;
  std::optional<std::uint64_t> start, index_size;
  std::string_view index_sha, program_sha;
  // The order of the operands is the order of the fields, since each one consumes its text and &&
  // stops at the first mismatch. The lengths add up to 16+8+20+7+20+8+64+9+64+1 = 217, so a
  // changed field also means a changed kPayloadTrailerSize.
  const bool well_formed = take(s, kPayloadMagic) && take(s, "2 start=") &&
                           (start = parse_u64(take_n(s, 20))) && take(s, " index=") &&
                           (index_size = parse_u64(take_n(s, 20))) && take(s, " sha256=") &&
                           is_sha256_text(index_sha = take_n(s, 64)) && take(s, " program=") &&
                           is_sha256_text(program_sha = take_n(s, 64)) && s == "\n";
  if (!well_formed) return fail(payload_damaged("its payload trailer is malformed"));
  t.index_sha256 = std::string(index_sha);
  t.program_sha256 = std::string(program_sha);

  const std::uint64_t before_trailer = file_size - kPayloadTrailerSize;
  // Ordered so that no subtraction can wrap. In a file of 1217 bytes 1000 lie before the trailer;
  // an index of 200 then allows a start of at most 800, which is also where the index begins.
  if (*index_size > kPayloadMaxIndexSize || *index_size > before_trailer ||
      *start > before_trailer - *index_size) {
    return fail(payload_damaged("its payload trailer points outside the file"));
  }
  t.start = *start;
  t.index_size = *index_size;
  t.index_offset = before_trailer - *index_size;
  return t;
}

Result<std::vector<PayloadEntry>> parse_payload_index(std::string_view index, const PayloadTrailer& trailer) {
  std::vector<PayloadEntry> entries;
  // The index holds no offsets: a part begins where the one before it ended, so the order of the
  // lines matters.
  std::uint64_t cursor = trailer.start;
  std::size_t line_number = 0;
  while (!index.empty()) {
    ++line_number;
    const std::size_t end = index.find('\n');
    if (end == std::string_view::npos) {
      return fail(payload_damaged(fmt::format("its payload index is malformed (line {})", line_number)));
    }
    std::string_view line = index.substr(0, end);
    index.remove_prefix(end + 1);
    // Checked before the line is parsed, so a 33rd line is refused whatever it holds.
    if (entries.size() == kPayloadMaxParts) {
      return fail(payload_damaged(fmt::format("its payload index lists more than {} parts", kPayloadMaxParts)));
    }

    // For "<64 hex> 1200 a.dll" the digest and its blank are taken first, the next blank is at 4,
    // the size is 1200 and "a.dll" remains as the name. A further blank would stay in the name and
    // fail is_part_name.
    const std::string_view sha = take_n(line, 64);
    const bool sha_ok = is_sha256_text(sha) && take(line, " ");
    const std::size_t blank = line.find(' ');
    const std::optional<std::uint64_t> size =
        sha_ok && blank != std::string_view::npos ? parse_u64(line.substr(0, blank)) : std::nullopt;
    if (size) line.remove_prefix(blank + 1);
    if (!size || !is_part_name(line)) {
      return fail(payload_damaged(fmt::format("its payload index is malformed (line {})", line_number)));
    }
    const std::string name(line);
    if (std::any_of(entries.begin(), entries.end(), [&](const PayloadEntry& e) { return e.name == name; })) {
      return fail(payload_damaged(fmt::format("its payload index lists {} twice", name)));
    }
    if (*size == 0) return fail(payload_damaged(fmt::format("{} is empty", name)));
    // The cursor never passes index_offset: the trailer check ensures it at the start and this
    // test keeps it so, hence the subtraction cannot wrap. With 300 bytes left, a part of 301 is
    // refused.
    if (*size > trailer.index_offset - cursor) {
      return fail(payload_damaged(fmt::format("its payload index gives {} more bytes than the file holds", name)));
    }
    entries.push_back(PayloadEntry{name, cursor, *size, std::string(sha)});
    cursor += *size;
  }
  // An empty index gets through only when start equals index_offset, that is, when there are no
  // part bytes at all.
  if (cursor != trailer.index_offset) {
    return fail(payload_damaged("its payload index does not account for every byte of the payload"));
  }
  return entries;
}

}  // namespace tarvine
