#include "core/net/redirect_policy.h"

#include <gtest/gtest.h>

namespace tarvine {
namespace {

TEST(RedirectPolicy, CredentialHeadersAreTheBrokersSecretsOnly) {
  for (const char* secret : {"access-token", "Access-Token", "client-id", "X-PrivateKey", "Authorization",
                             "Proxy-Authorization", "Cookie", "Auth", "sid", "neo-fin-key", "app_id",
                             "app_secret", "x-session-token", "X-Api-Key"}) {
    EXPECT_TRUE(is_credential_header(secret)) << secret;
  }
  for (const char* plain : {"Accept", "Accept-Encoding", "Content-Type", "User-Agent", "X-Kite-Version",
                            "X-Mirae-Version", "Expect", "Range", "If-None-Match"}) {
    EXPECT_FALSE(is_credential_header(plain)) << plain;
  }
}

TEST(RedirectPolicy, OriginsAndHops) {
  auto a = url_origin("HTTPS://API.Dhan.co/v2/profile?x=1");
  ASSERT_TRUE(a.ok());
  EXPECT_EQ(*a, (UrlOrigin{"https", "api.dhan.co", 443}));
  EXPECT_EQ(*url_origin("https://api.dhan.co:443/other"), *a);
  EXPECT_FALSE(url_origin("ftp://x/").ok());
  EXPECT_FALSE(url_origin("not a url").ok());

  const struct {
    const char* method;
    int status;
    RedirectHop hop;
  } hops[] = {
      {"POST", 301, {"GET", false}}, {"POST", 302, {"GET", false}}, {"POST", 303, {"GET", false}},
      {"PUT", 303, {"GET", false}},  {"PUT", 302, {"PUT", true}},   {"POST", 307, {"POST", true}},
      {"POST", 308, {"POST", true}}, {"HEAD", 303, {"HEAD", false}}, {"GET", 302, {"GET", true}},
  };
  for (const auto& h : hops) {
    const RedirectHop got = redirect_hop(h.method, h.status);
    EXPECT_EQ(got.method, h.hop.method) << h.method << " " << h.status;
    EXPECT_EQ(got.keeps_body, h.hop.keeps_body) << h.method << " " << h.status;
  }
}

TEST(RedirectPolicy, WhichRedirectsMayBeFollowed) {
  const UrlOrigin origin{"https", "api.kite.trade", 443};
  const std::vector<std::pair<std::string, std::string>> secret{{"Authorization", "token k:t"}};
  const std::vector<std::pair<std::string, std::string>> none{{"X-Kite-Version", "3"}};
  EXPECT_TRUE(check_redirect(origin, true, "https://api.kite.trade/b", secret, true).ok());
  EXPECT_TRUE(check_redirect(origin, true, "https://cdn.example/b", none, false).ok());
  EXPECT_EQ(check_redirect(origin, true, "https://u:p@cdn.example:8443/b?t=1", secret, false).error(),
            "Redirect to another host refused (https://cdn.example): the request carries credentials");
  EXPECT_FALSE(check_redirect(origin, true, "https://cdn.example/b", none, true).ok());
  EXPECT_FALSE(check_redirect(origin, true, "https://api.kite.trade:8443/b", secret, false).ok());
  EXPECT_EQ(check_redirect(origin, true, "http://api.kite.trade/b?t=1", none, false).error(),
            "Redirect from https to http://api.kite.trade refused");
}

}  // namespace
}  // namespace tarvine
