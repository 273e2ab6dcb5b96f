#include "core/net/ws_url.h"

#include <gtest/gtest.h>

namespace tarvine {
namespace {

TEST(WsUrl, ParsesSchemesHostsPortsAndTargets) {
  const struct {
    const char* url;
    bool tls;
    const char* host;
    int port;
    const char* target;
    const char* host_header;
  } cases[] = {
      {"wss://api-feed.dhan.co?version=2&token=t", true, "api-feed.dhan.co", 443, "/?version=2&token=t", "api-feed.dhan.co"},
      {"ws://127.0.0.1:9001/feed", false, "127.0.0.1", 9001, "/feed", "127.0.0.1:9001"},
      {"WSS://host:443/a/b?c#frag", true, "host", 443, "/a/b?c", "host"},
      {"ws://[::1]:81/x", false, "::1", 81, "/x", "[::1]:81"},
      {"ws://host", false, "host", 80, "/", "host"},
  };
  for (const auto& c : cases) {
    auto u = parse_ws_url(c.url);
    ASSERT_TRUE(u.ok()) << c.url << ": " << u.error();
    EXPECT_EQ(u->tls, c.tls) << c.url;
    EXPECT_EQ(u->host, c.host) << c.url;
    EXPECT_EQ(u->port, c.port) << c.url;
    EXPECT_EQ(u->target, c.target) << c.url;
    EXPECT_EQ(u->host_header, c.host_header) << c.url;
  }
}

TEST(WsUrl, RefusesWhatItCannotConnectTo) {
  for (const char* bad : {"https://host/x", "host:80", "ws://", "ws://host:0/", "ws://host:70000/",
                          "ws://host:12ab/", "ws://[::1/", "ws://user:pw@host/?token=secret"}) {
    auto u = parse_ws_url(bad);
    ASSERT_FALSE(u.ok()) << bad;
    EXPECT_EQ(u.error().find("secret"), std::string::npos) << u.error();
    EXPECT_EQ(u.error().find("pw@"), std::string::npos) << u.error();
  }
}

}  // namespace
}  // namespace tarvine
