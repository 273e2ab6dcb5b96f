#include "core/brokers/mstock/scrip_master_download.h"

#include <gtest/gtest.h>

#include "tests/fakes/fake_http_server.h"

namespace tarvine {
namespace {

constexpr const char* kPath = "/openapi/typeb/instruments/OpenAPIScripMaster";

BrokerCredentials credentials(std::string token, std::string key) {
  BrokerCredentials c;
  c.broker_type = BrokerType::mstock;
  c.access_token = std::move(token);
  c.api_secret = std::move(key);
  return c;
}

TEST(MstockScripMasterRequest, OptionalCredentialHeaders) {
  const auto full = mstock_scrip_master_request("https://h/openapi/typeb", credentials(" t ", " k "));
  EXPECT_EQ(full.method, "GET");
  EXPECT_EQ(full.url, "https://h/openapi/typeb/instruments/OpenAPIScripMaster");
  EXPECT_EQ(full.headers, (HttpHeaders{{"X-Mirae-Version", "1"},
                                       {"Content-Type", "application/json"},
                                       {"Authorization", "Bearer t"},
                                       {"X-PrivateKey", "k"}}));
  const auto bare = mstock_scrip_master_request("https://h", credentials("  ", ""));
  EXPECT_EQ(bare.headers,
            (HttpHeaders{{"X-Mirae-Version", "1"}, {"Content-Type", "application/json"}}));
}

TEST(MstockScripMasterRequest, RefusalDetail) {
  const std::string long_html = "<html>" + std::string(300, 'x') + "</html>";
  const std::pair<std::string, std::string> cases[] = {
      {R"({"message":"Invalid session","error":"x"})", "Invalid session"},
      {R"({"error":"Bad key"})", "Bad key"},
      {R"({"message":5,"error":"not used"})", R"({"message":5,"error":"not used"})"},
      {R"(["message"])", R"(["message"])"},
      {long_html, long_html.substr(0, 200)},
      // Characters, not bytes: 199 ASCII letters and one two-byte letter.
      {std::string(199, 'a') + "\xC3\xA9" + "zz", std::string(199, 'a') + "\xC3\xA9"},
  };
  for (const auto& [body, detail] : cases) {
    EXPECT_EQ(mstock_scrip_master_refusal_detail(body), detail) << body;
  }
}

TEST(MstockScripMasterDownload, AgainstFakeServer) {
  auto server = fakes::FakeHttpServer::start();
  ASSERT_TRUE(server) << server.error();
  auto client = HttpClient::create({});
  ASSERT_TRUE(client) << client.error();
  const std::string base = (*server)->base_url() + "/openapi/typeb";

  (*server)->script("GET", kPath,
                    {200, {},
                     R"([{"token":"2885","exch_seg":"NSE","name":"RELIANCE","symbol":"RELIANCE-EQ",)"
                     R"("instrumenttype":"","lotsize":"1","tick_size":"0.05"},{"token":"1333","name":"HDFCBANK"}])",
                     "application/json"});
  (*server)->script("GET", kPath, {401, {}, R"({"message":"Invalid API key"})", "application/json"});
  (*server)->script("GET", kPath, {500, {}, "<html>" + std::string(250, 'e') + "</html>", "text/html"});
  (*server)->script("GET", kPath, {200, {}, "not json", "text/plain"});
  (*server)->script("GET", kPath, {200, {}, R"({"status":false,"message":"Try later"})",
                                   "application/json"});

  auto rows = download_mstock_scrip_master_with(*client, base, credentials("tok", "key"), 0);
  ASSERT_TRUE(rows) << rows.error();
  ASSERT_EQ(rows->size(), 2u);
  EXPECT_EQ(rows->at(0).broker_token, "NSE:2885");
  EXPECT_EQ(rows->at(0).instrument_type, "EQ");  // normalised
  EXPECT_EQ(rows->at(0).broker_type, BrokerType::mstock);
  const auto requests = (*server)->requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer tok");
  EXPECT_EQ(requests[0].header("X-PrivateKey"), "key");
  EXPECT_EQ(requests[0].header("X-Mirae-Version"), "1");

  rows = download_mstock_scrip_master_with(*client, base, credentials("", ""), 0);
  ASSERT_FALSE(rows);
  EXPECT_EQ(rows.error(), "mStock Scrip Master HTTP 401 Unauthorized: Invalid API key");
  EXPECT_FALSE((*server)->requests().back().header("Authorization"));
  EXPECT_FALSE((*server)->requests().back().header("X-PrivateKey"));

  rows = download_mstock_scrip_master_with(*client, base, credentials("", ""), 0);
  ASSERT_FALSE(rows);
  EXPECT_EQ(rows.error(), "mStock Scrip Master HTTP 500 Internal Server Error: <html>" +
                              std::string(194, 'e'));

  rows = download_mstock_scrip_master_with(*client, base, credentials("", ""), 0);
  ASSERT_FALSE(rows);
  EXPECT_FALSE(rows.error().empty());

  rows = download_mstock_scrip_master_with(*client, base, credentials("", ""), 0);
  ASSERT_FALSE(rows);
  EXPECT_EQ(rows.error(), "mStock Scrip Master error: Try later");
}

TEST(MstockScripMasterDownload, TransportFailurePassesClientText) {
  auto server = fakes::FakeHttpServer::start();
  ASSERT_TRUE(server) << server.error();
  const std::string base = (*server)->base_url();
  (*server)->stop();
  auto client = HttpClient::create({});
  ASSERT_TRUE(client);
  const auto rows = download_mstock_scrip_master_with(*client, base, credentials("tok", "key"), 0);
  ASSERT_FALSE(rows);
  EXPECT_EQ(rows.error().find("tok"), std::string::npos);
}

}  // namespace
}  // namespace tarvine
