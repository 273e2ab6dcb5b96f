/*
 * Turns the bytes of a compiled zone file into back-to-back periods, each with one offset and one
 * abbreviation. A single cursor moves forward through the first header, its 32-bit block
 * (skipped), the second header, the 64-bit tables and the footer. Each block's size is worked out
 * from its header's counts and checked once, so the table reads that follow do no bounds checks of
 * their own. A check that fails gives an empty list, not a partial one.
 */
#include <limits>

#include "core/base/ist_zone.h"

namespace tarvine::ist {
namespace {

// Only `has` looks at the bounds; `be`, `take` and `skip` trust the caller to have asked it first.
class Reader {
 public:
  explicit Reader(std::span<const unsigned char> bytes) : bytes_(bytes) {}
  // Comparing with the bytes left avoids a sum `pos_ + n` that could wrap; it needs `pos_` to stay
  // within the span.
  bool has(std::size_t n) const { return n <= bytes_.size() - pos_; }
  // Big-endian: 00 00 4D 58 read with width 4 gives 19800.
  std::uint64_t be(std::size_t width) {
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < width; ++i) v = v << 8 | bytes_[pos_ + i];
    pos_ += width;
    return v;
  }
  std::span<const unsigned char> take(std::size_t n) {
    auto part = bytes_.subspan(pos_, n);
    pos_ += n;
    return part;
  }
  void skip(std::size_t n) { pos_ += n; }
  std::size_t pos() const { return pos_; }
  std::span<const unsigned char> rest() const { return bytes_.subspan(pos_); }

 private:
  std::span<const unsigned char> bytes_;
  std::size_t pos_ = 0;
};

struct Header {
  char version = 0;
  std::uint32_t isut = 0, isstd = 0, leap = 0, time = 0, type = 0, chars = 0;
};

bool read_header(Reader& in, Header& h) {
  // 44 bytes: 4 of magic, 1 of version, 15 skipped and six 4-byte counts, read in file order.
  if (!in.has(44)) return false;
  const auto magic = in.take(4);
  if (magic[0] != 'T' || magic[1] != 'Z' || magic[2] != 'i' || magic[3] != 'f') return false;
  h.version = static_cast<char>(in.be(1));
  in.skip(15);
  h.isut = static_cast<std::uint32_t>(in.be(4));
  h.isstd = static_cast<std::uint32_t>(in.be(4));
  h.leap = static_cast<std::uint32_t>(in.be(4));
  h.time = static_cast<std::uint32_t>(in.be(4));
  h.type = static_cast<std::uint32_t>(in.be(4));
  h.chars = static_cast<std::uint32_t>(in.be(4));
  // At least one type must exist, because `parse_tzif` uses `types[0]` for the first period. The
  // two indicator tables are either absent or hold one byte per type.
  return h.type > 0 && h.chars > 0 && (h.isut == 0 || h.isut == h.type) &&
         (h.isstd == 0 || h.isstd == h.type);
}

std::size_t block_size(const Header& h, std::size_t time_width) {
  // A transition takes its time plus a one-byte type index, a type 6 bytes. With 8-byte times, 2
  // transitions, 1 type and 4 name bytes give 2 * 9 + 6 + 4 = 28.
  return std::size_t{h.time} * (time_width + 1) + std::size_t{h.type} * 6 + h.chars +
         std::size_t{h.leap} * (time_width + 4) + h.isstd + h.isut;
}

// "IST-5:30" or "<+0630>-6:30": a standard time with no daylight-saving rule.
bool footer_is_fixed(std::span<const unsigned char> footer) {
  std::size_t i = 0;
  // Past the end this yields NUL, which fits none of the tests below, so they need no length
  // checks.
  const auto at = [&](std::size_t k) { return k < footer.size() ? footer[k] : '\0'; };
  if (at(i) == '<') {
    while (i < footer.size() && footer[i] != '>') ++i;
    if (at(i) != '>') return false;
    ++i;
  } else {
    const std::size_t start = i;
    while ((at(i) >= 'A' && at(i) <= 'Z') || (at(i) >= 'a' && at(i) <= 'z')) ++i;
    if (i - start < 3) return false;
  }
  if (at(i) == '+' || at(i) == '-') ++i;
  if (!(at(i) >= '0' && at(i) <= '9')) return false;
  while ((at(i) >= '0' && at(i) <= '9') || at(i) == ':') ++i;
  // Text left after the offset means a daylight-saving part: "EST5EDT" stops at index 4 of 7 and
  // is refused.
  return i == footer.size();
}

}  // namespace

std::vector<ZonePeriod> parse_tzif(std::span<const unsigned char> bytes) {
  Reader in(bytes);
  Header h;
  if (!read_header(in, h) || h.version < '2' || h.version > '4') return {};
  // The first block has 32-bit times; version 2 and later repeat it with 64-bit ones.
  if (!in.has(block_size(h, 4))) return {};
  in.skip(block_size(h, 4));
  // Transition times in a file with leap-second records count those seconds too, so they would not
  // be plain Unix seconds.
  if (!read_header(in, h) || h.leap != 0 || !in.has(block_size(h, 8))) return {};

  std::vector<std::int64_t> times(h.time);
  for (auto& t : times) t = static_cast<std::int64_t>(in.be(8));
  std::vector<std::uint8_t> indices(h.time);
  for (auto& i : indices) {
    i = static_cast<std::uint8_t>(in.be(1));
    // Checked here because the period loop indexes `types` without a test.
    if (i >= h.type) return {};
  }
  struct Type {
    std::int32_t offset;
    std::uint8_t abbrev;
  };
  std::vector<Type> types(h.type);
  for (auto& t : types) {
    // Going through 32 bits keeps the sign: FFFFB9B0 becomes -18000.
    t.offset = static_cast<std::int32_t>(static_cast<std::uint32_t>(in.be(4)));
    in.skip(1);  // daylight-saving flag: not needed for the offset
    t.abbrev = static_cast<std::uint8_t>(in.be(1));
    if (t.abbrev >= h.chars) return {};
  }
  const auto chars = in.take(h.chars);
  in.skip(std::size_t{h.isstd} + h.isut);
  // Strictly rising times keep the periods in order and none of them empty.
  for (std::size_t i = 1; i < times.size(); ++i) {
    if (times[i] <= times[i - 1]) return {};
  }

  // Footer: "\n" TZ string "\n".
  const auto rest = in.rest();
  if (rest.size() < 2 || rest.front() != '\n' || rest.back() != '\n') return {};
  if (!footer_is_fixed(rest.subspan(1, rest.size() - 2))) return {};

  // Names lie NUL-terminated in one shared table, and a type gives only its starting position.
  const auto abbrev_of = [&](const Type& t) {
    std::string out;
    for (std::size_t k = t.abbrev; k < chars.size() && chars[k] != 0; ++k) {
      out.push_back(static_cast<char>(chars[k]));
    }
    return out;
  };
  std::vector<ZonePeriod> periods;
  periods.reserve(times.size() + 1);
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  // Type 0 covers the time before the first transition, or all time when there is none.
  // Transitions at 10 and 20 give periods from kMin to 10, 10 to 20 and 20 to kMax.
  periods.push_back({kMin, times.empty() ? kMax : times.front(), types[0].offset, abbrev_of(types[0])});
  for (std::size_t i = 0; i < times.size(); ++i) {
    const Type& t = types[indices[i]];
    periods.push_back({times[i], i + 1 < times.size() ? times[i + 1] : kMax, t.offset, abbrev_of(t)});
  }
  return periods;
}

}  // namespace tarvine::ist
