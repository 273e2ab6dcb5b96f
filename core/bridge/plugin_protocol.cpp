#include "core/bridge/plugin_protocol.h"

#include <cmath>
#include <iterator>
#include <limits>

#include <fmt/format.h>

#include "core/base/text.h"

namespace tarvine {
namespace {

constexpr std::string_view kBarsPrefix = "GET_BARS ";

// Byte length of the white-space code point at `pos`, 0 when there is none.
// The line is valid UTF-8 by the time it is split.
std::size_t space_len_at(std::string_view s, std::size_t pos) {
  const auto b0 = static_cast<unsigned char>(s[pos]);
  if (b0 < 0x80) return is_unicode_space(b0) ? 1 : 0;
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
    return 0;
  }
  if (pos + len > s.size()) return 0;
  for (std::size_t i = 1; i < len; ++i) cp = (cp << 6) | (static_cast<unsigned char>(s[pos + i]) & 0x3F);
  return is_unicode_space(cp) ? len : 0;
}

// Next word of `s` from `pos` (runs of white space separate words); empty at the end.
std::string_view next_word(std::string_view s, std::size_t& pos) {
  while (pos < s.size()) {
    const std::size_t n = space_len_at(s, pos);
    if (n == 0) break;
    pos += n;
  }
  const std::size_t begin = pos;
  while (pos < s.size() && space_len_at(s, pos) == 0) ++pos;
  return s.substr(begin, pos - begin);
}

// Correctly rounded (ties to even) v * 10^4 for 0 <= v < 1e15, from the
// exact binary value; general formatting is several times slower and a
// reply holds 20,000 prices.
std::uint64_t scaled_4(double v) {
  int exp = 0;
  const double frac = std::frexp(v, &exp);  // v = frac * 2^exp, 0.5 <= frac < 1
  const auto mant = static_cast<std::uint64_t>(std::ldexp(frac, 53));  // exact
  // v * 10^4 = mant * 625 / 2^shift, and mant * 625 < 2^63.
  const std::uint64_t m = mant * 625;
  const int shift = 53 - exp - 4;
  if (shift <= 0) return m << -shift;
  if (shift >= 64) return 0;  // below half of 10^-4
  std::uint64_t q = m >> shift;
  const std::uint64_t rem = m & ((std::uint64_t{1} << shift) - 1);
  const std::uint64_t half = std::uint64_t{1} << (shift - 1);
  if (rem > half || (rem == half && (q & 1) != 0)) ++q;
  return q;
}

// Prices as "%.4f"; NaN is spelled the way the plugin has always seen it.
void append_price(std::string& out, double v) {
  if (std::isnan(v)) {
    out += "NaN";
    return;
  }
  const double mag = std::fabs(v);
  if (!(mag < 1e15)) {
    fmt::format_to(std::back_inserter(out), "{:.4f}", v);
    return;
  }
  const std::uint64_t q = mag == 0 ? 0 : scaled_4(mag);
  if (std::signbit(v)) out += '-';
  const fmt::format_int whole(q / 10000);
  out.append(whole.data(), whole.size());
  const auto f = static_cast<unsigned>(q % 10000);
  const char digits[5] = {'.', static_cast<char>('0' + f / 1000), static_cast<char>('0' + f / 100 % 10),
                          static_cast<char>('0' + f / 10 % 10), static_cast<char>('0' + f % 10)};
  out.append(digits, 5);
}

void append_uint(std::string& out, std::uint64_t v) {
  const fmt::format_int text(v);
  out.append(text.data(), text.size());
}

}  // namespace

std::uint64_t parse_bar_count(std::string_view word) {
  if (!word.empty() && word.front() == '+') word.remove_prefix(1);
  if (word.empty()) return kDefaultBarCount;
  std::uint64_t value = 0;
  for (char c : word) {
    if (c < '0' || c > '9') return kDefaultBarCount;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return kDefaultBarCount;
    value = value * 10 + digit;
  }
  return value;
}

PluginRequest parse_request(std::string_view line) {
  if (iequals_ascii(line, "ping")) return {RequestKind::Ping, {}, kDefaultBarCount};
  if (line.starts_with(kBarsPrefix)) {
    const std::string_view rest = line.substr(kBarsPrefix.size());
    std::size_t pos = 0;
    PluginRequest request{RequestKind::GetBars, std::string(next_word(rest, pos)), kDefaultBarCount};
    request.count = parse_bar_count(next_word(rest, pos));
    return request;
  }
  if (iequals_ascii(line, "stream")) return {RequestKind::Stream, {}, kDefaultBarCount};
  return {};
}

void append_bar_reply(std::string& out, const std::vector<Bar>& bars) {
  out.reserve(out.size() + bars.size() * 64 + 32);
  out += "BARS ";
  append_uint(out, bars.size());
  out += '\n';
  for (const Bar& bar : bars) {
    append_uint(out, bar.date);
    out += ',';
    append_uint(out, bar.time);
    out += ',';
    append_price(out, bar.open);
    out += ',';
    append_price(out, bar.high);
    out += ',';
    append_price(out, bar.low);
    out += ',';
    append_price(out, bar.close);
    out += ',';
    append_uint(out, bar.volume);
    out += ',';
    append_uint(out, bar.open_interest);
    out += '\n';
  }
  out += "END\n";
}

std::string format_bar_reply(const std::vector<Bar>& bars) {
  std::string out;
  append_bar_reply(out, bars);
  return out;
}

void append_tick_line(std::string& out, std::string_view ticker) {
  out += "TICK ";
  out += ticker;
  out += '\n';
}

}  // namespace tarvine
