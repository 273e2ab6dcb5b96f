// HTTPS and WebSocket traffic through the fake CONNECT proxy.

#include "core/net/http_client.h"
#include "core/net/websocket.h"
#include "core/runtime/runtime.h"
#include "tests/fakes/connect_proxy.h"
#include "tests/fakes/fake_http_server.h"
#include "tests/fakes/fake_ws_server.h"
#include "tests/fakes/test_ca.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <gtest/gtest.h>

namespace tarvine {
namespace {

namespace asio = boost::asio;
using asio::awaitable;
using namespace std::chrono_literals;

TEST(ConnectProxy, CarriesHttpsAndChecksProxyCredentials) {
  auto ca = fakes::TestCa::create();
  ASSERT_TRUE(ca.ok());
  auto server = fakes::FakeHttpServer::start_tls(**ca);
  auto proxy = fakes::ConnectProxy::start();
  ASSERT_TRUE(server.ok() && proxy.ok());
  (*server)->script("GET", "/v1/data", fakes::ScriptedReply{200, {}, "tunnelled"});
  (*proxy)->require_authorization("Basic dXNlcjpwYXNz");  // user:pass
  const std::string authority = "127.0.0.1:" + std::to_string((*proxy)->port());

  const struct {
    std::string proxy;
    bool ok;
  } cases[] = {
      {"http://user:pass@" + authority, true},
      {"http://user:wrong@" + authority, false},
      {"http://" + authority, false},
  };
  for (const auto& c : cases) {
    HttpClientOptions options;
    options.proxy = c.proxy;
    options.extra_ca_file = (*ca)->ca_cert_file().string();
    auto client = HttpClient::create(options);
    ASSERT_TRUE(client.ok()) << client.error();
    auto res = client->perform(HttpRequest::get((*server)->base_url() + "/v1/data?token=t"));
    EXPECT_EQ(res.ok(), c.ok) << c.proxy << ": " << (res.ok() ? "" : res.error());
    if (res.ok()) {
      EXPECT_EQ(res->body, "tunnelled");
    } else {
      EXPECT_EQ(res.error().find("wrong"), std::string::npos) << res.error();
      EXPECT_EQ(res.error().find("token"), std::string::npos) << res.error();
    }
  }
  const auto seen = (*proxy)->requests();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].target, "127.0.0.1:" + std::to_string((*server)->port()));
  EXPECT_EQ(seen[0].status, 200);
  EXPECT_EQ(seen[1].status, 407);
  EXPECT_EQ((*server)->requests().size(), 1u);
}

// What a feed does behind a proxy: CONNECT by hand, then TLS and the
// upgrade over the open tunnel.
TEST(ConnectProxy, WebSocketUpgradesOverAHandMadeTunnel) {
  auto ca = fakes::TestCa::create();
  ASSERT_TRUE(ca.ok());
  auto feed = fakes::FakeWsServer::start_tls(**ca);
  auto proxy = fakes::ConnectProxy::start();
  ASSERT_TRUE(feed.ok() && proxy.ok());
  (*feed)->script({fakes::WsAction::await_frames(1), fakes::WsAction::text("tick")});
  // The feed's public name is asked for; the proxy routes it to the fake.
  (*proxy)->route_all_to((*feed)->port());
  WsOptions options;
  options.extra_ca_file = (*ca)->ca_cert_file().string();

  auto got = run_sync([&]() -> awaitable<std::string> {
    // On a strand, as open_proxy_tunnel hands its socket over.
    asio::ip::tcp::socket socket(asio::make_strand(co_await asio::this_coro::executor));
    const asio::ip::tcp::endpoint ep(asio::ip::make_address("127.0.0.1"),
                                     static_cast<unsigned short>((*proxy)->port()));
    auto [ec] = co_await socket.async_connect(ep, asio::as_tuple(asio::use_awaitable));
    if (ec) co_return ec.message();
    const std::string connect = "CONNECT localhost:443 HTTP/1.1\r\nHost: localhost:443\r\n\r\n";
    auto [wec, w] = co_await asio::async_write(socket, asio::buffer(connect), asio::as_tuple(asio::use_awaitable));
    (void)w;
    if (wec) co_return wec.message();
    asio::streambuf reply;
    auto [rec, r] = co_await asio::async_read_until(socket, reply, "\r\n\r\n", asio::as_tuple(asio::use_awaitable));
    if (rec) co_return rec.message();
    const std::string head(asio::buffers_begin(reply.data()), asio::buffers_begin(reply.data()) + static_cast<std::ptrdiff_t>(r));
    if (head.rfind("HTTP/1.1 200", 0) != 0) co_return head;
    auto ws = co_await WebSocket::connect_over(std::move(socket), "wss://localhost/feed", options);
    if (!ws) co_return ws.error();
    auto sent = co_await (*ws)->send_text("subscribe");
    if (!sent) co_return sent.error();
    auto msg = co_await (*ws)->read(10s, {});
    if (!msg) co_return msg.error();
    co_await (*ws)->close();
    co_return msg->data;
  }());
  EXPECT_EQ(got, "tick");
  ASSERT_EQ((*proxy)->requests().size(), 1u);
  EXPECT_EQ((*proxy)->requests()[0].target, "localhost:443");
  ASSERT_EQ((*feed)->connections().size(), 1u);
  EXPECT_EQ((*feed)->connections()[0].target, "/feed");
  EXPECT_EQ((*feed)->connections()[0].header("Host"), "localhost");
}

}  // namespace
}  // namespace tarvine
