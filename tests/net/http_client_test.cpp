#include "core/net/http_client.h"

#include "tests/fakes/fake_http_server.h"
#include "tests/fakes/scoped_env.h"
#include "tests/fakes/test_ca.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>

namespace tarvine {
namespace {

using fakes::FakeHttpServer;
using fakes::ScriptedReply;
using fakes::TestCa;

std::unique_ptr<FakeHttpServer> start_plain() {
  auto server = FakeHttpServer::start();
  EXPECT_TRUE(server.ok()) << (server.ok() ? "" : server.error());
  return std::move(*server);
}

HttpClient make_client(HttpClientOptions options = {}) {
  auto client = HttpClient::create(std::move(options));
  EXPECT_TRUE(client.ok()) << (client.ok() ? "" : client.error());
  return std::move(*client);
}

TEST(HttpClient, SendsMethodsHeadersAndBodiesAndReadsReplies) {
  auto server = start_plain();
  const struct {
    const char* method;
    const char* path;
    const char* body;
    int status;
  } cases[] = {
      {"GET", "/v2/quote", "", 200},
      {"POST", "/v2/orders", "{\"a\":1}", 201},
      {"PUT", "/v2/item", "x=1", 200},
      {"DELETE", "/v2/item", "", 500},
  };
  for (const auto& c : cases) {
    server->clear_requests();
    server->script(c.method, c.path, ScriptedReply{c.status, {{"X-Reply", "yes"}}, std::string("reply to ") + c.method});
    HttpRequest req;
    req.method = c.method;
    req.url = server->base_url() + c.path + "?symbol=NSE%3AINFY&n=2";
    req.headers = {{"access-token", "tok"}, {"Content-Type", "application/json"}};
    req.body = c.body;
    auto res = make_client().perform(req);
    ASSERT_TRUE(res.ok()) << res.error();
    EXPECT_EQ(res->status, c.status) << c.method;
    EXPECT_EQ(res->body, std::string("reply to ") + c.method);
    EXPECT_EQ(res->header("x-reply"), "yes");
    const auto seen = server->requests();
    ASSERT_EQ(seen.size(), 1u) << c.method;
    EXPECT_EQ(seen[0].method, c.method);
    EXPECT_EQ(seen[0].path, c.path);
    EXPECT_EQ(seen[0].query_param("symbol"), "NSE:INFY");
    EXPECT_EQ(seen[0].header("Access-Token"), "tok");
    EXPECT_EQ(seen[0].body, c.body);
  }
}

TEST(HttpClient, AddsNoContentTypeOfItsOwn) {
  auto server = start_plain();
  server->script("POST", "/form", ScriptedReply{});
  auto res = make_client().perform(HttpRequest::post(server->base_url() + "/form", "a=1"));
  ASSERT_TRUE(res.ok()) << res.error();
  ASSERT_EQ(server->requests().size(), 1u);
  EXPECT_EQ(server->requests()[0].header("Content-Type"), std::nullopt);
}

TEST(HttpClient, DecodesGzipBodies) {
  auto server = start_plain();
  ScriptedReply reply;
  reply.body = std::string(5000, 'z') + "end";
  reply.gzip = true;
  reply.content_type = "application/octet-stream";
  server->script("GET", "/master.csv", reply);
  auto res = make_client().perform(HttpRequest::get(server->base_url() + "/master.csv"));
  ASSERT_TRUE(res.ok()) << res.error();
  EXPECT_EQ(res->body, reply.body);
  EXPECT_EQ(res->header("Content-Encoding"), "gzip");
  auto accept = server->requests().at(0).header("Accept-Encoding");
  ASSERT_TRUE(accept.has_value());
  EXPECT_NE(accept->find("gzip"), std::string::npos);
}

TEST(HttpClient, TotalTimeOutEndsASlowRequest) {
  auto server = start_plain();
  ScriptedReply slow;
  slow.delay = std::chrono::seconds(5);
  server->script("GET", "/slow", slow);
  HttpClientOptions options;
  options.timeout_secs = 1;
  auto res = make_client(options).perform(HttpRequest::get(server->base_url() + "/slow"));
  ASSERT_FALSE(res.ok());
  EXPECT_NE(res.error().find("Timeout"), std::string::npos) << res.error();
}

TEST(HttpClient, ProxyCarriesEveryRequestAndEnvironmentProxiesAreIgnored) {
  auto proxy = start_plain();
  // Through a proxy the request line holds the absolute URL; the upstream
  // name is never resolved here.
  proxy->script("GET", "http://upstream.invalid/v1/data", ScriptedReply{200, {}, "via proxy"});
  HttpClientOptions options;
  options.proxy = proxy->base_url();
  std::optional<Result<HttpResponse>> res;
  {
    tarvine::testing::ScopedEnv no_proxy("NO_PROXY", "*"), no_proxy_lower("no_proxy", "*");
    res = make_client(options).perform(HttpRequest::get("http://upstream.invalid/v1/data?k=v"));
  }
  ASSERT_TRUE(res->ok()) << res->error();
  EXPECT_EQ((*res)->body, "via proxy");
  ASSERT_EQ(proxy->requests().size(), 1u);
  EXPECT_EQ(proxy->requests()[0].header("Host"), "upstream.invalid");

  auto direct = start_plain();
  direct->script("GET", "/x", ScriptedReply{200, {}, "direct"});
  std::optional<Result<HttpResponse>> plain_result;
  {
    tarvine::testing::ScopedEnv http_proxy("http_proxy", proxy->base_url()),
        http_proxy_upper("HTTP_PROXY", proxy->base_url());
    plain_result = make_client().perform(HttpRequest::get(direct->base_url() + "/x"));
  }
  auto& plain = *plain_result;
  ASSERT_TRUE(plain.ok()) << plain.error();
  EXPECT_EQ(plain->body, "direct");
  EXPECT_EQ(proxy->requests().size(), 1u);
}

TEST(HttpClient, RefusesProxiesCurlCannotUse) {
  for (const char* bad : {"http://[::1", "ftp://127.0.0.1:21", "http://127.0.0.1:99999"}) {
    HttpClientOptions options;
    options.proxy = bad;
    auto client = HttpClient::create(options);
    ASSERT_FALSE(client.ok()) << bad;
    EXPECT_FALSE(client.error().empty());
  }
  HttpClientOptions no_ca;
  no_ca.extra_ca_file = "/nonexistent/ca.pem";
  EXPECT_FALSE(HttpClient::create(no_ca).ok());
}

TEST(HttpClient, TlsTrustsTheExtraCaAndRefusesOthers) {
  auto ca = TestCa::create("Tarvine Test CA");
  auto stranger = TestCa::create("Untrusted CA");
  ASSERT_TRUE(ca.ok() && stranger.ok());
  auto server = FakeHttpServer::start_tls(**ca);
  ASSERT_TRUE(server.ok()) << server.error();
  (*server)->script("GET", "/secure", ScriptedReply{200, {}, "secret"});
  const std::string url = (*server)->base_url() + "/secure";

  HttpClientOptions trusted;
  trusted.extra_ca_file = (*ca)->ca_cert_file().string();
  auto ok = make_client(trusted).perform(HttpRequest::get(url));
  ASSERT_TRUE(ok.ok()) << ok.error();
  EXPECT_EQ(ok->body, "secret");

  HttpClientOptions wrong;
  wrong.extra_ca_file = (*stranger)->ca_cert_file().string();
  for (const auto& options : {HttpClientOptions{}, wrong}) {
    auto refused = make_client(options).perform(HttpRequest::get(url + "?token=abc"));
    ASSERT_FALSE(refused.ok());
    EXPECT_NE(refused.error().find("SSL"), std::string::npos) << refused.error();
    EXPECT_EQ(refused.error().find("token=abc"), std::string::npos) << refused.error();
  }
  EXPECT_EQ((*server)->requests().size(), 1u) << "refused connections sent nothing";
}

TEST(HttpClient, ErrorsNeverCarryQueryOrUserInfo) {
  int closed_port = 0;
  {
    auto gone = start_plain();
    closed_port = gone->port();
  }
  const std::string url = "http://user:hunter2@127.0.0.1:" + std::to_string(closed_port) + "/p?token=abc";
  auto res = make_client().perform(HttpRequest::get(url));
  ASSERT_FALSE(res.ok());
  EXPECT_EQ(res.error().find("hunter2"), std::string::npos) << res.error();
  EXPECT_EQ(res.error().find("token"), std::string::npos) << res.error();
}

TEST(HttpClient, StreamsBigBodiesToAFile) {
  auto server = start_plain();
  std::string big;
  for (int i = 0; i < 50000; ++i) big += "row," + std::to_string(i) + "\n";
  server->script("GET", "/big", ScriptedReply{200, {}, big});
  server->script("GET", "/missing-host", ScriptedReply{404, {}, "nope"});
  auto ca = TestCa::create();  // only for its temporary folder
  ASSERT_TRUE(ca.ok());
  HttpRequest req = HttpRequest::get(server->base_url() + "/big");
  req.output_file = (*ca)->dir() / "big.csv";
  auto res = make_client().perform(req);
  ASSERT_TRUE(res.ok()) << res.error();
  EXPECT_EQ(res->status, 200);
  EXPECT_TRUE(res->body.empty());
  std::ifstream in(*req.output_file, std::ios::binary);
  std::stringstream got;
  got << in.rdbuf();
  EXPECT_EQ(got.str(), big);

  // A failed transfer leaves no partial file behind.
  ScriptedReply slow;
  slow.delay = std::chrono::seconds(5);
  server->script("GET", "/slow", slow);
  HttpClientOptions quick;
  quick.timeout_secs = 1;
  req.url = server->base_url() + "/slow";
  req.output_file = (*ca)->dir() / "slow.csv";
  EXPECT_FALSE(make_client(quick).perform(req).ok());
  EXPECT_FALSE(std::filesystem::exists(*req.output_file));
}

TEST(HttpClient, SendRunsOnTheBlockingPool) {
  auto server = start_plain();
  server->script("GET", "/a", ScriptedReply{200, {}, "async"});
  auto runtime = Runtime::create(1, 1);
  ASSERT_TRUE(runtime.ok());
  const HttpClient client = make_client();
  auto res = run_sync(client.send(**runtime, HttpRequest::get(server->base_url() + "/a")));
  ASSERT_TRUE(res.ok()) << res.error();
  EXPECT_EQ(res->body, "async");
}

}  // namespace
}  // namespace tarvine

namespace tarvine {
namespace {

TEST(HttpClient, FollowsRedirectsButNeverFromHttpsToHttp) {
  auto plain = start_plain();
  plain->script("GET", "/old", ScriptedReply{302, {{"Location", "/new"}}, ""});
  plain->script("GET", "/new", ScriptedReply{200, {{"X-Final", "1"}}, "moved here"});
  auto followed = make_client().perform(HttpRequest::get(plain->base_url() + "/old"));
  ASSERT_TRUE(followed.ok()) << followed.error();
  EXPECT_EQ(followed->body, "moved here");
  EXPECT_EQ(followed->header("X-Final"), "1") << "headers are those of the final reply";

  auto ca = TestCa::create();
  ASSERT_TRUE(ca.ok());
  auto secure = FakeHttpServer::start_tls(**ca);
  ASSERT_TRUE(secure.ok());
  (*secure)->script("GET", "/down", ScriptedReply{302, {{"Location", plain->base_url() + "/new"}}, ""});
  HttpClientOptions trusted;
  trusted.extra_ca_file = (*ca)->ca_cert_file().string();
  plain->clear_requests();
  auto downgraded = make_client(trusted).perform(HttpRequest::get((*secure)->base_url() + "/down"));
  EXPECT_FALSE(downgraded.ok());
  EXPECT_TRUE(plain->requests().empty());
}

}  // namespace
}  // namespace tarvine

namespace tarvine {
namespace {

// A request that carries credentials never reaches another origin; one that
// carries none may; same-origin redirects keep everything.
TEST(HttpClient, RedirectsToAnotherHostNeverCarryCredentialsOrBodies) {
  auto first = start_plain();
  auto second = start_plain();  // same address, another port: another origin
  second->script("GET", "/landing", ScriptedReply{200, {}, "landed"});
  second->script("POST", "/landing", ScriptedReply{200, {}, "landed"});
  const std::string away = second->base_url() + "/landing?from=first";

  const struct Case {
    const char* name;
    const char* method;
    int status;
    fakes::Pairs headers;
    const char* body;
    bool followed;
  } cases[] = {
      {"dhan token", "GET", 302, {{"access-token", "SECRET-1"}}, "", false},
      {"client id", "GET", 301, {{"client-id", "SECRET-1"}}, "", false},
      {"mstock key", "GET", 302, {{"X-PrivateKey", "SECRET-1"}}, "", false},
      {"bearer", "GET", 307, {{"Authorization", "Bearer SECRET-1"}}, "", false},
      {"kite token", "GET", 308, {{"authorization", "token k:SECRET-1"}}, "", false},
      {"kotak session", "POST", 303, {{"sid", "SECRET-1"}, {"Auth", "SECRET-2"}}, "", false},
      {"cookie", "GET", 302, {{"Cookie", "session=SECRET-1"}}, "", false},
      {"pin body 307", "POST", 307, {{"Content-Type", "application/json"}}, "{\"pin\":\"SECRET-1\"}", false},
      {"pin body 308", "POST", 308, {}, "mpin=SECRET-1", false},
      // 303 turns the POST into a GET without its body: nothing secret goes.
      {"body dropped by 303", "POST", 303, {{"Accept", "application/json"}}, "mpin=SECRET-1", true},
      {"download", "GET", 302, {{"User-Agent", "Mozilla/5.0"}, {"Accept", "*/*"}}, "", true},
  };
  int index = 0;
  for (const Case& c : cases) {
    first->clear_requests();
    second->clear_requests();
    const std::string path = "/start/" + std::to_string(++index);  // replies queue per path
    first->script(c.method, path, ScriptedReply{c.status, {{"Location", away}}, "moved"});
    HttpRequest req;
    req.method = c.method;
    req.url = first->base_url() + path;
    req.headers = c.headers;
    req.body = c.body;
    auto res = make_client().perform(req);
    ASSERT_EQ(first->requests().size(), 1u) << c.name;
    const auto reached = second->requests();
    if (c.followed) {
      ASSERT_TRUE(res.ok()) << c.name << ": " << res.error();
      EXPECT_EQ(res->status, 200) << c.name;
      EXPECT_EQ(res->body, "landed") << c.name;
      ASSERT_EQ(reached.size(), 1u) << c.name;
      EXPECT_EQ(reached[0].method, "GET") << c.name;
      EXPECT_EQ(reached[0].body, "") << c.name;
      for (const auto& [name, value] : reached[0].headers) {
        EXPECT_EQ(value.find("SECRET"), std::string::npos) << c.name << ": " << name;
      }
    } else {
      ASSERT_FALSE(res.ok()) << c.name;
      EXPECT_TRUE(reached.empty()) << c.name << ": the second host was reached";
      EXPECT_EQ(res.error(),
                "Redirect to another host refused (http://127.0.0.1): the request carries credentials")
          << c.name;
    }
  }
}

TEST(HttpClient, SameHostRedirectsKeepHeadersAndBodies) {
  auto server = start_plain();
  server->script("GET", "/v2/old", ScriptedReply{302, {{"Location", "/v2/new?x=1"}}, "moved"});
  server->script("GET", "/v2/new", ScriptedReply{200, {}, "here"});
  server->script("POST", "/login", ScriptedReply{307, {{"Location", "/login2"}}, ""});
  server->script("POST", "/login2", ScriptedReply{200, {}, "in"});
  server->script("POST", "/form", ScriptedReply{302, {{"Location", "/v2/new"}}, ""});

  auto got = make_client().perform(HttpRequest::get(server->base_url() + "/v2/old", {{"access-token", "tok"}}));
  ASSERT_TRUE(got.ok()) << got.error();
  EXPECT_EQ(got->body, "here");
  auto seen = server->requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].header("access-token"), "tok");
  EXPECT_EQ(seen[1].query_param("x"), "1");

  server->clear_requests();
  auto posted = make_client().perform(
      HttpRequest::post(server->base_url() + "/login", "mpin=123456", {{"Authorization", "k"}}));
  ASSERT_TRUE(posted.ok()) << posted.error();
  EXPECT_EQ(posted->body, "in");
  seen = server->requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].method, "POST");
  EXPECT_EQ(seen[1].body, "mpin=123456");
  EXPECT_EQ(seen[1].header("Authorization"), "k");

  // 302 after a POST asks again with a GET, as browsers do.
  server->clear_requests();
  auto form = make_client().perform(HttpRequest::post(server->base_url() + "/form", "a=1"));
  ASSERT_TRUE(form.ok()) << form.error();
  seen = server->requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].method, "GET");
  EXPECT_EQ(seen[1].body, "");

  // The redirect's own body never reaches the output file.
  auto ca = TestCa::create();  // only for its temporary folder
  ASSERT_TRUE(ca.ok());
  HttpRequest to_file = HttpRequest::get(server->base_url() + "/v2/old");
  to_file.output_file = (*ca)->dir() / "file.txt";
  auto saved = make_client().perform(to_file);
  ASSERT_TRUE(saved.ok()) << saved.error();
  std::ifstream in(*to_file.output_file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "here");
}

TEST(HttpClient, StopsAfterTenRedirects) {
  auto server = start_plain();
  server->script("GET", "/loop", ScriptedReply{302, {{"Location", "/loop"}}, ""});
  auto res = make_client().perform(HttpRequest::get(server->base_url() + "/loop"));
  ASSERT_FALSE(res.ok());
  EXPECT_NE(res.error().find("Maximum (10) redirects followed"), std::string::npos) << res.error();
  EXPECT_EQ(server->requests().size(), 11u);
}

}  // namespace
}  // namespace tarvine
