#pragma once
// The line protocol between the feeder and the AmiBroker data plugin, without
// sockets: request parsing and reply formatting.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/market/bar.h"

namespace tarvine {

// The count a bar request gets when it gives none or a malformed one.
inline constexpr std::uint64_t kDefaultBarCount = 5000;
// Longest request line accepted, "\n" included; the longest valid request is
// a few dozen bytes, so a longer line closes the connection.
inline constexpr std::size_t kMaxRequestLine = 1024;

enum class RequestKind { Ping, GetBars, Stream, Ignored };

struct PluginRequest {
  RequestKind kind = RequestKind::Ignored;
  std::string symbol;  // GetBars only; empty when the request names none
  std::uint64_t count = kDefaultBarCount;

  bool operator==(const PluginRequest&) const = default;
};

// `line` is already trimmed.
PluginRequest parse_request(std::string_view line);

// Unsigned decimal with at most one leading "+"; anything else (missing,
// signs alone, other characters, overflow) gives kDefaultBarCount.
std::uint64_t parse_bar_count(std::string_view word);

// "BARS n\n", one row per bar, "END\n"; appended to `out`.
void append_bar_reply(std::string& out, const std::vector<Bar>& bars);
std::string format_bar_reply(const std::vector<Bar>& bars);

// "TICK <ticker>\n", appended to `out`.
void append_tick_line(std::string& out, std::string_view ticker);

}  // namespace tarvine
