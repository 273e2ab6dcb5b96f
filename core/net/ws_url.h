#pragma once
// The parts of a ws:// or wss:// address that the WebSocket client needs.

#include "core/base/result.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace tarvine {

struct WsUrl {
  bool tls = false;
  std::string host;          // without brackets for IPv6 literals
  std::uint16_t port = 0;
  std::string target;        // path and query, "/" at least
  std::string host_header;   // host, plus ":port" when not the scheme's default
};

Result<WsUrl> parse_ws_url(std::string_view url);

}  // namespace tarvine
