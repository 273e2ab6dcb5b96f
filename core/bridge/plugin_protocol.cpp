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

// Prices as "%.4f", with NaN spelled the way the plugin has always seen it.
void append_price(std::string& out, double v) {
  if (std::isnan(v)) {
    out += "NaN";
    return;
  }
  fmt::format_to(std::back_inserter(out), "{:.4f}", v);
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
  auto it = std::back_inserter(out);
  fmt::format_to(it, "BARS {}\n", bars.size());
  for (const Bar& bar : bars) {
    fmt::format_to(it, "{},{},", bar.date, bar.time);
    append_price(out, bar.open);
    out += ',';
    append_price(out, bar.high);
    out += ',';
    append_price(out, bar.low);
    out += ',';
    append_price(out, bar.close);
    fmt::format_to(it, ",{},{}\n", bar.volume, bar.open_interest);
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
