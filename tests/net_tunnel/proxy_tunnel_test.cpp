// The CONNECT tunnel: URL reading, the request bytes, the reply verdict, and
// the whole exchange against the fake proxy and a scripted raw proxy.
#include "core/net/proxy_tunnel.h"

#include <atomic>
#include <mutex>
#include <thread>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>
#include <gtest/gtest.h>

#include "core/base/codec.h"
#include "core/runtime/runtime.h"
#include "tests/fakes/connect_proxy.h"

namespace tarvine {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

TEST(TunnelUrl, HostsPortsAndUserInfo) {
  const struct {
    const char* url;
    std::uint16_t other;
    const char* host;
    std::uint16_t port;
    const char* user;
    const char* password;
  } cases[] = {
      {"http://proxy.test", 8080, "proxy.test", 80, "", ""},
      {"https://proxy.test", 8080, "proxy.test", 443, "", ""},
      {"socks5://proxy.test", 8080, "proxy.test", 8080, "", ""},
      {"ftp://proxy.test", 8080, "proxy.test", 21, "", ""},
      {"wss://ws.kite.trade?api_key=a&access_token=b", 443, "ws.kite.trade", 443, "", ""},
      {"ws://feed.test/x", 443, "feed.test", 80, "", ""},
      {"custom://feed.test", 443, "feed.test", 443, "", ""},
      {"HTTP://Proxy.TEST:3128/", 8080, "proxy.test", 3128, "", ""},
      {"http://u%40x:p%3Aw@10.0.0.1:3128", 8080, "10.0.0.1", 3128, "u%40x", "p%3Aw"},
      {"http://user@proxy.test", 8080, "proxy.test", 80, "user", ""},
      {"http://:pw@proxy.test", 8080, "proxy.test", 80, "", "pw"},
      {"http://[::1]:3128", 8080, "[::1]", 3128, "", ""},
      {"  http://proxy.test:81\t ", 8080, "proxy.test", 81, "", ""},
      {"proxy.test:3128", 8080, "", 8080, "", ""},  // read as scheme "proxy.test": no host
  };
  for (const auto& c : cases) {
    const auto parsed = parse_tunnel_url(c.url, c.other);
    ASSERT_TRUE(parsed) << c.url << ": " << parsed.error();
    EXPECT_EQ(parsed->host, c.host) << c.url;
    EXPECT_EQ(parsed->port, c.port) << c.url;
    EXPECT_EQ(parsed->user, c.user) << c.url;
    EXPECT_EQ(parsed->password, c.password) << c.url;
  }
  EXPECT_EQ(parse_tunnel_url("http://[::1]:3128", 0)->connect_host, "::1");
  for (const char* bad : {"127.0.0.1:3128", "", "http://proxy.test:99999", "http://pro xy"}) {
    EXPECT_FALSE(parse_tunnel_url(bad, 8080)) << bad;
  }
}

TEST(TunnelRequest, CredentialsOnlyWhenTheProfileSendsThem) {
  const TunnelEndpoint feed{"ws.kite.trade", "ws.kite.trade", 443, "", ""};
  const struct {
    const char* user;
    const char* password;
    bool zerodha;
    const char* auth;  // nullptr: no line
  } cases[] = {
      {"user", "", true, "user:"},
      {"", "pw", true, ":pw"},
      {"", "", true, nullptr},
      {"u%40x", "p", true, "u%40x:p"},
      {"user", "pw", false, nullptr},
  };
  for (const auto& c : cases) {
    const TunnelEndpoint proxy{"proxy.test", "proxy.test", 3128, c.user, c.password};
    const auto request =
        build_connect_request(feed, proxy, c.zerodha ? zerodha_tunnel_profile() : kotak_tunnel_profile());
    std::string want =
        "CONNECT ws.kite.trade:443 HTTP/1.1\r\nHost: ws.kite.trade:443\r\nProxy-Connection: Keep-Alive\r\n";
    if (c.auth) want += "Proxy-Authorization: Basic " + base64_encode(c.auth) + "\r\n";
    want += "\r\n";
    EXPECT_EQ(request, want) << c.user << ":" << c.password;
  }
  EXPECT_EQ(build_connect_request({"[::1]", "::1", 8443, "", ""}, {}, kotak_tunnel_profile()),
            "CONNECT [::1]:8443 HTTP/1.1\r\nHost: [::1]:8443\r\nProxy-Connection: Keep-Alive\r\n\r\n");
}

TEST(TunnelReply, FirstTwelveBytesDecide) {
  const std::string proxy = " http://user:secret@proxy.test:3128 ";
  const struct {
    std::string reply;
    const char* rejection;  // nullptr: accepted
  } cases[] = {
      {"HTTP/1.1 200 Connection established\r\n\r\n", nullptr},
      {"HTTP/1.0 200 OK\r\n\r\n", nullptr},
      {"HTTP/1.1 200", nullptr},
      {"HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic\r\n\r\n",
       "HTTP/1.1 407 Proxy Authentication Required"},
      {"HTTP/2 200\r\n\r\n", "HTTP/2 200"},
      {"HTTP/1.1 20", "HTTP/1.1 20"},
      {"", ""},
      {"garbage\xff line\nmore", "garbage\xEF\xBF\xBD line"},
  };
  for (const auto& c : cases) {
    const auto verdict = judge_tunnel_reply(c.reply, proxy);
    if (!c.rejection) {
      EXPECT_TRUE(verdict) << c.reply;
      continue;
    }
    ASSERT_FALSE(verdict) << c.reply;
    EXPECT_EQ(verdict.error(),
              std::string("HTTP CONNECT proxy tunnel rejected (http://proxy.test:3128): ") + c.rejection);
  }
}

// How a raw proxy paces its pieces after the first.
enum class Pace {
  // A short pause between pieces: the reader may get them in any cut, and a
  // test of a reader that reads until the empty line holds for every cut.
  Pauses,
  // The rest only once the client has hung up: a single read sees exactly
  // the first piece, however slow the machine.
  AfterHangUp,
};

// A raw proxy on 127.0.0.1 that records the request head and answers with
// scripted pieces, then closes.
class RawProxy {
 public:
  explicit RawProxy(std::vector<std::string> pieces, Pace pace = Pace::Pauses)
      : acceptor_(io_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {
    thread_ = std::thread([this, pieces = std::move(pieces), pace] {
      boost::system::error_code ec;
      tcp::socket socket(io_);
      acceptor_.accept(socket, ec);
      if (ec) return;
      asio::streambuf buffer;
      asio::read_until(socket, buffer, "\r\n\r\n", ec);
      {
        std::lock_guard lock(mutex_);
        request_.assign(asio::buffers_begin(buffer.data()), asio::buffers_end(buffer.data()));
      }
      for (std::size_t i = 0; i < pieces.size(); ++i) {
        asio::write(socket, asio::buffer(pieces[i]), ec);
        if (pace == Pace::Pauses) {
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
        } else if (i == 0) {
          char ignored[64];
          while (!ec) socket.read_some(asio::buffer(ignored), ec);  // until the client closes
          ec.clear();
        }
      }
      socket.shutdown(tcp::socket::shutdown_both, ec);
    });
  }
  ~RawProxy() {
    boost::system::error_code ec;
    acceptor_.close(ec);
    thread_.join();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port()); }
  std::string request() const {
    std::lock_guard lock(mutex_);
    return request_;
  }

 private:
  asio::io_context io_;
  tcp::acceptor acceptor_;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::string request_;
};

Result<std::string> tunnel_with(const std::string& proxy_url, TunnelProfile profile,
                                const std::string& feed = "wss://ws.kite.trade?api_key=k&access_token=t") {
  return run_sync([&]() -> asio::awaitable<Result<std::string>> {
    auto socket = co_await open_proxy_tunnel(feed, proxy_url, profile);
    if (!socket) co_return std::move(socket).take_error();
    co_return std::string("open");
  }());
}

TEST(TunnelExchange, RepliesInPiecesLongRepliesAndSilentProxies) {
  {
    RawProxy proxy({"HTTP/1.1 2", "00 OK\r\n", "Via: x\r\n\r\nextra"});
    EXPECT_EQ(tunnel_with(proxy.url(), zerodha_tunnel_profile()).value_or("?"), "open");
    EXPECT_EQ(proxy.request(),
              "CONNECT ws.kite.trade:443 HTTP/1.1\r\nHost: ws.kite.trade:443\r\n"
              "Proxy-Connection: Keep-Alive\r\n\r\n");
  }
  {
    // The single read of the Kotak profile judges only the first piece.
    RawProxy proxy({"HTTP/1.1 200", " OK\r\n\r\n"}, Pace::AfterHangUp);
    EXPECT_EQ(tunnel_with(proxy.url(), kotak_tunnel_profile()).value_or("?"), "open");
  }
  {
    RawProxy proxy({"HTTP/1.1 2", "00 OK\r\n\r\n"}, Pace::AfterHangUp);
    const auto result = tunnel_with(proxy.url(), kotak_tunnel_profile());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "HTTP CONNECT proxy tunnel rejected (" + proxy.url() + "): HTTP/1.1 2");
  }
  {
    // 5000 bytes without an empty line: reading stops at 4096 and the status line decides.
    RawProxy proxy({"HTTP/1.1 200 OK\r\n" + std::string(5000, 'x')});
    EXPECT_EQ(tunnel_with(proxy.url(), zerodha_tunnel_profile()).value_or("?"), "open");
  }
  {
    RawProxy proxy({});
    const auto result = tunnel_with(proxy.url(), zerodha_tunnel_profile());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "HTTP CONNECT proxy tunnel rejected (" + proxy.url() + "): ");
  }
}

TEST(TunnelExchange, FakeProxyCredentialsAndRefusals) {
  auto proxy = fakes::ConnectProxy::start();
  ASSERT_TRUE(proxy) << proxy.error();
  const std::string authority = "127.0.0.1:" + std::to_string((*proxy)->port());
  (*proxy)->require_authorization("Basic " + base64_encode("us%40r:pw"));
  (*proxy)->route_all_to((*proxy)->port());  // the tunnel's far end is never used here

  EXPECT_EQ(tunnel_with("http://us%40r:pw@" + authority, zerodha_tunnel_profile()).value_or("?"), "open");
  const auto wrong = tunnel_with("http://us%40r:nope@" + authority, zerodha_tunnel_profile());
  ASSERT_FALSE(wrong);
  EXPECT_TRUE(wrong.error().starts_with("HTTP CONNECT proxy tunnel rejected (http://" + authority +
                                        "): HTTP/1.1 407"))
      << wrong.error();
  EXPECT_EQ(wrong.error().find("nope"), std::string::npos);
  // Kotak never sends the credentials.
  EXPECT_FALSE(tunnel_with("http://us%40r:pw@" + authority, kotak_tunnel_profile()));

  const auto seen = (*proxy)->requests();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].target, "ws.kite.trade:443");
  EXPECT_EQ(seen[0].status, 200);
  for (const auto& [name, value] : seen[2].headers) EXPECT_NE(name, "Proxy-Authorization");
}

TEST(TunnelExchange, AddressFailures) {
  const auto profile = zerodha_tunnel_profile();
  EXPECT_EQ(tunnel_with("http://127.0.0.1:1", profile, "wss:opaque").error(), "Invalid Zerodha wss_url host");
  EXPECT_EQ(tunnel_with("proxy.test:3128", profile).error(), "Invalid Zerodha proxy_url host");
  EXPECT_EQ(tunnel_with("proxy.test:3128", kotak_tunnel_profile()).error(), "Invalid Kotak proxy_url host");
  EXPECT_FALSE(tunnel_with("127.0.0.1:3128", profile));
  // Nobody listens on port 1: the system's text, without the credentials.
  const auto refused = tunnel_with("http://user:secret@127.0.0.1:1", profile);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().find("secret"), std::string::npos) << refused.error();
}

}  // namespace
}  // namespace tarvine
