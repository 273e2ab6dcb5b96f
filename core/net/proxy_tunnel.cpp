// g++ 12 misreads the destruction of values held in coroutine frames as a free of a
// non-heap pointer (a known false positive).
#pragma GCC diagnostic ignored "-Wfree-nonheap-object"
#include "core/net/proxy_tunnel.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
// Boost.URL has no compiled library on Debian 12: this one file builds it.
#include <boost/url/src.hpp>
#include <fmt/format.h>

#include "core/base/codec.h"
#include "core/base/text.h"
#include "core/net/redact.h"

namespace tarvine {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

constexpr std::size_t kPieceRead = 256;
// Tested after a piece is appended, so a reply can end above it: 4095 bytes plus a piece of 256
// make 4351.
constexpr std::size_t kReplyLimit = 4096;
constexpr std::size_t kSingleRead = 1024;

// Compares exact lower-case names, so the caller lowers the scheme first.
std::uint16_t default_port(std::string_view scheme, std::uint16_t other) {
  if (scheme == "ws" || scheme == "http") return 80;
  if (scheme == "wss" || scheme == "https") return 443;
  if (scheme == "ftp") return 21;
  return other;
}

// The WHATWG reader drops leading and trailing C0 controls and blanks and
// every tab and line break inside before it parses.
std::string whatwg_clean(std::string_view url) {
  std::size_t b = 0, e = url.size();
  while (b < e && static_cast<unsigned char>(url[b]) <= 0x20) ++b;
  while (e > b && static_cast<unsigned char>(url[e - 1]) <= 0x20) --e;
  std::string out;
  for (char c : url.substr(b, e - b)) {
    if (c != '\t' && c != '\n' && c != '\r') out += c;
  }
  return out;
}

}  // namespace

TunnelProfile zerodha_tunnel_profile() {
  return {"Zerodha", "wss_url", true, TunnelProfile::ReplyRead::UntilHeaderEnd};
}

TunnelProfile kotak_tunnel_profile() {
  return {"Kotak", "feed_url", false, TunnelProfile::ReplyRead::SingleRead};
}

// The parsed view points into the cleaned text, so that string has to live until every part has
// been copied into the result.
Result<TunnelEndpoint> parse_tunnel_url(std::string_view url, std::uint16_t other_default) {
  const std::string text = whatwg_clean(url);
  auto parsed = boost::urls::parse_uri(text);
  if (!parsed) return fail(parsed.error().message());
  const boost::urls::url_view& u = *parsed;
  TunnelEndpoint out;
  if (u.has_authority()) {
    switch (u.host_type()) {
      case boost::urls::host_type::ipv6:
        out.connect_host = u.host_ipv6_address().to_string();
        // The CONNECT line needs the brackets to tell the address from the port; the resolver
        // takes the bare address.
        out.host = "[" + out.connect_host + "]";
        break;
      case boost::urls::host_type::ipv4:
        out.connect_host = out.host = u.host_ipv4_address().to_string();
        break;
      // Both names stay empty, and open_tunnel reports that with its own text.
      case boost::urls::host_type::none: break;
      default:
        out.connect_host = out.host = ascii_lower(std::string_view(u.encoded_host()));
        break;
    }
    out.user = std::string_view(u.encoded_user());
    out.password = std::string_view(u.encoded_password());
  }
  const std::string scheme = ascii_lower(std::string_view(u.scheme()));
  out.port = default_port(scheme, other_default);
  if (u.has_port() && !u.port().empty()) {
    std::uint32_t port = 0;
    for (char c : std::string_view(u.port())) {
      port = port * 10 + static_cast<std::uint32_t>(c - '0');  // the grammar allows digits only
      // Testing after every digit also prevents overflow: the value is at most 65535 before the
      // next step, so it never exceeds 655359. For "70000", 7000 passes and the last digit fails.
      if (port > 65535) return fail("invalid port number");
    }
    out.port = static_cast<std::uint16_t>(port);
  }
  return out;
}

std::string build_connect_request(const TunnelEndpoint& feed, const TunnelEndpoint& proxy,
                                  const TunnelProfile& profile) {
  std::string request = fmt::format("CONNECT {0}:{1} HTTP/1.1\r\nHost: {0}:{1}\r\n"
                                    "Proxy-Connection: Keep-Alive\r\n",
                                    feed.host, feed.port);
  // Either part is enough, and the colon is always written: a user "u" without a password is
  // encoded as "u:".
  if (profile.send_credentials && (!proxy.user.empty() || !proxy.password.empty())) {
    request += fmt::format("Proxy-Authorization: Basic {}\r\n",
                           base64_encode(proxy.user + ":" + proxy.password));
  }
  request += "\r\n";
  return request;
}

std::string proxy_url_for_display(std::string_view proxy_url) {
  return redact_url(trim_view(proxy_url));
}

Status judge_tunnel_reply(std::string_view reply, std::string_view proxy_url) {
  // Converted first, so that whatever bytes the proxy sent can be quoted in the error text.
  const std::string text = utf8_lossy(reply);
  const std::string_view head = std::string_view(text).substr(0, 12);
  if (head == "HTTP/1.1 200" || head == "HTTP/1.0 200") return ok_status();
  // Without a line feed, find returns npos and the whole reply is taken. An empty reply is
  // rejected with an empty line.
  std::string_view line = std::string_view(text).substr(0, text.find('\n'));
  if (line.ends_with('\r')) line.remove_suffix(1);
  return fail(fmt::format("HTTP CONNECT proxy tunnel rejected ({}): {}",
                          proxy_url_for_display(proxy_url), line));
}

namespace {

// Both URLs are checked before any network traffic. The strings are taken by value because the
// coroutine's frame must own them across its suspensions.
asio::awaitable<Result<tcp::socket>> open_tunnel(std::string feed_url, std::string proxy_url,
                                                 TunnelProfile profile) {
  auto feed = parse_tunnel_url(feed_url, 443);
  if (!feed) co_return std::move(feed).take_error();
  if (feed->host.empty()) {
    co_return fail(fmt::format("Invalid {} {} host", profile.broker_label, profile.url_label));
  }
  const std::string proxy_text = trim(proxy_url);
  auto proxy = parse_tunnel_url(proxy_text, 8080);
  if (!proxy) co_return std::move(proxy).take_error();
  if (proxy->host.empty()) co_return fail(fmt::format("Invalid {} proxy_url host", profile.broker_label));

  const auto executor = co_await asio::this_coro::executor;
  tcp::resolver resolver(executor);
  // Only the proxy's name is resolved here; the feed's host travels as text in the CONNECT
  // request. as_tuple returns errors as values, so failures become a Result and not an exception.
  auto [resolve_error, addresses] = co_await resolver.async_resolve(
      proxy->connect_host, std::to_string(proxy->port), asio::as_tuple(asio::use_awaitable));
  if (resolve_error) co_return fail(resolve_error.message());
  // A strand of its own: WebSocket::connect_over runs on it as it is, since a
  // socket cannot change executors on every system.
  tcp::socket socket(asio::make_strand(executor));
  auto [connect_error, endpoint] =
      co_await asio::async_connect(socket, addresses, asio::as_tuple(asio::use_awaitable));
  (void)endpoint;
  if (connect_error) co_return fail(connect_error.message());

  // Kept in a named variable because the buffer only refers to it until the write completes.
  const std::string request = build_connect_request(*feed, *proxy, profile);
  auto [write_error, written] =
      co_await asio::async_write(socket, asio::buffer(request), asio::as_tuple(asio::use_awaitable));
  (void)written;
  if (write_error) co_return fail(write_error.message());

  std::string reply;
  if (profile.reply_read == TunnelProfile::ReplyRead::SingleRead) {
    reply.resize(kSingleRead);
    auto [read_error, n] =
        co_await socket.async_read_some(asio::buffer(reply), asio::as_tuple(asio::use_awaitable));
    // A close without data is no read error here: it becomes an empty reply, which
    // judge_tunnel_reply rejects by naming the proxy.
    if (read_error && read_error != asio::error::eof) co_return fail(read_error.message());
    reply.resize(read_error ? 0 : n);
  } else {
    reply.reserve(512);
    char piece[kPieceRead];
    for (;;) {
      auto [read_error, n] =
          co_await socket.async_read_some(asio::buffer(piece), asio::as_tuple(asio::use_awaitable));
      // A close ends the loop, and whatever has arrived by then is judged.
      if (read_error == asio::error::eof || (!read_error && n == 0)) break;
      if (read_error) co_return fail(read_error.message());
      reply.append(piece, n);
      // Searches the whole reply and not just the new piece, since the closing CR LF CR LF may be
      // split over two reads.
      if (reply.find("\r\n\r\n") != std::string::npos || reply.size() >= kReplyLimit) break;
    }
  }
  if (auto verdict = judge_tunnel_reply(reply, proxy_text); !verdict) {
    co_return std::move(verdict).take_error();
  }
  co_return std::move(socket);
}

}  // namespace

asio::awaitable<Result<tcp::socket>> open_proxy_tunnel(std::string feed_url, std::string proxy_url,
                                                       TunnelProfile profile,
                                                       std::chrono::milliseconds limit) {
  // Without a positive limit no timer is created, and the attempt lasts as long as the system lets
  // it.
  if (limit.count() <= 0) {
    co_return co_await open_tunnel(std::move(feed_url), std::move(proxy_url), std::move(profile));
  }
  using namespace asio::experimental::awaitable_operators;
  asio::steady_timer timer(co_await asio::this_coro::executor, limit);
  // The first side to finish cancels the other. A tunnel that fails before the limit also counts
  // as finished, so its own error reaches the caller and not the time-out text.
  auto outcome = co_await (
      open_tunnel(std::move(feed_url), std::move(proxy_url), std::move(profile)) ||
      timer.async_wait(asio::as_tuple(asio::use_awaitable)));
  if (outcome.index() == 0) co_return std::move(std::get<0>(outcome));
  co_return fail("HTTP CONNECT proxy tunnel timed out");
}

}  // namespace tarvine
