#pragma once
// HTTP CONNECT tunnel of the feed sockets: a TCP connection to the user's
// proxy, a CONNECT request for the feed's host and port, and the proxy's
// answer checked. The caller then runs TLS (with the feed host's name) and
// the WebSocket upgrade over the returned socket (WebSocket::connect_over).
//
// Error texts never carry the proxy's user name or password, nor the feed
// URL's query.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "core/base/result.h"

namespace tarvine {

struct TunnelProfile {
  enum class ReplyRead {
    UntilHeaderEnd,  // reads of at most 256 bytes until CR LF CR LF, close, or 4096 bytes
    SingleRead,      // one read of at most 1024 bytes
  };
  std::string broker_label;   // "Zerodha"
  std::string url_label;      // "wss_url"
  bool send_credentials = false;
  ReplyRead reply_read = ReplyRead::UntilHeaderEnd;
};

TunnelProfile zerodha_tunnel_profile();  // "Zerodha", "wss_url", credentials, until header end
TunnelProfile kotak_tunnel_profile();    // "Kotak", "feed_url", no credentials, single read

// One side of the tunnel as the URL parser reads it.
struct TunnelEndpoint {
  std::string host;          // lower-case domain, IPv4, or "[v6]" as written on the wire
  std::string connect_host;  // the same without IPv6 brackets, for the resolver
  std::uint16_t port = 0;
  std::string user;          // percent-escaped as written
  std::string password;      // percent-escaped as written; empty when absent
};

// Host and port (the scheme's default when none is written: ws/http 80,
// wss/https 443, ftp 21, else `other_default`). A URL that does not parse
// fails with the parser's text; one without a host gives an empty `host`.
Result<TunnelEndpoint> parse_tunnel_url(std::string_view url, std::uint16_t other_default);

// The CONNECT request bytes, CR LF line ends, ending with the empty line.
std::string build_connect_request(const TunnelEndpoint& feed, const TunnelEndpoint& proxy,
                                  const TunnelProfile& profile);

// Accepts a reply whose first 12 bytes are "HTTP/1.1 200" or "HTTP/1.0 200";
// otherwise "HTTP CONNECT proxy tunnel rejected (<proxy without user-info>): <first line>".
Status judge_tunnel_reply(std::string_view reply, std::string_view proxy_url);

// The trimmed proxy URL cut back to scheme, host, port and path.
std::string proxy_url_for_display(std::string_view proxy_url);


// Opens the tunnel from the calling coroutine's executor; the socket comes
// back on a strand of its own, ready for WebSocket::connect_over. `limit` above 0
// bounds the whole attempt ("HTTP CONNECT proxy tunnel timed out").
boost::asio::awaitable<Result<boost::asio::ip::tcp::socket>> open_proxy_tunnel(
    std::string feed_url, std::string proxy_url, TunnelProfile profile,
    std::chrono::milliseconds limit = std::chrono::milliseconds(0));

}  // namespace tarvine
