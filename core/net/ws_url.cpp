#include "core/net/ws_url.h"

#include "core/base/text.h"
#include "core/net/redact.h"

#include <charconv>

namespace tarvine {

Result<WsUrl> parse_ws_url(std::string_view url) {
  const auto bad = [&](const char* why) {
    return fail(std::string(why) + ": " + redact_url(url));
  };
  WsUrl out;
  const auto sep = url.find("://");
  if (sep == std::string_view::npos) return bad("not a WebSocket URL");
  const std::string scheme = ascii_lower(url.substr(0, sep));
  if (scheme == "wss") {
    out.tls = true;
  } else if (scheme != "ws") {
    return bad("unsupported WebSocket URL scheme");
  }
  std::string_view rest = url.substr(sep + 3);
  const auto authority_end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, authority_end);
  std::string_view tail = authority_end == std::string_view::npos ? std::string_view() : rest.substr(authority_end);
  tail = tail.substr(0, tail.find('#'));
  if (authority.find('@') != std::string_view::npos) return bad("user-info is not allowed in a WebSocket URL");

  std::string_view host = authority;
  std::string_view port_text;
  if (!host.empty() && host.front() == '[') {
    const auto close = host.find(']');
    if (close == std::string_view::npos) return bad("invalid host in WebSocket URL");
    port_text = host.substr(close + 1);
    host = host.substr(1, close - 1);
    if (!port_text.empty() && port_text.front() != ':') return bad("invalid port in WebSocket URL");
    if (!port_text.empty()) port_text.remove_prefix(1);
  } else if (const auto colon = host.rfind(':'); colon != std::string_view::npos) {
    port_text = host.substr(colon + 1);
    host = host.substr(0, colon);
  }
  if (host.empty()) return bad("missing host in WebSocket URL");
  const std::uint16_t default_port = out.tls ? 443 : 80;
  out.port = default_port;
  // An empty port, as in "host:", keeps the default. Trailing characters, zero and 65536 are
  // refused.
  if (!port_text.empty()) {
    unsigned value = 0;
    const auto [p, ec] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), value);
    if (ec != std::errc() || p != port_text.data() + port_text.size() || value == 0 || value > 65535) {
      return bad("invalid port in WebSocket URL");
    }
    out.port = static_cast<std::uint16_t>(value);
  }
  out.host = std::string(host);
  const bool v6 = out.host.find(':') != std::string::npos;
  out.host_header = v6 ? "[" + out.host + "]" : out.host;
  if (out.port != default_port) out.host_header += ":" + std::to_string(out.port);
  out.target = tail.empty() || tail.front() != '/' ? "/" + std::string(tail) : std::string(tail);
  return out;
}

}  // namespace tarvine
