/*
 * Builds broker HTTP clients from credentials and checks that the proxy text decides the route,
 * with one local server playing both the broker and the proxy, so the scripted path that answers
 * shows which way a request went.
 */
#include "core/brokers/mod/broker_http_client.h"

#include "tests/broker_mod/broker_fake.h"

namespace tarvine {
namespace {

class BrokerHttpClient : public testing_support::BrokerFake {};

TEST_F(BrokerHttpClient, BlankProxyGoesDirect) {
  reply("GET", "/ping", 200, "pong");
  auto creds = default_broker_credentials(BrokerType::zerodha);
  creds.proxy_url = "   ";
  auto client = build_broker_http_client(creds, 5);
  ASSERT_TRUE(client.ok()) << client.error();
  EXPECT_FALSE(client->options().proxy.has_value());
  EXPECT_EQ(client->options().timeout_secs, 5);
  auto r = client->perform(HttpRequest::get(server->base_url() + "/ping"));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->body, "pong");
}

TEST_F(BrokerHttpClient, ProxyWithBlanksCarriesEveryRequest) {
  // A plain HTTP request through a proxy names the whole address, so the script is keyed by that
  // and not by a bare path; the host is never looked up.
  reply("GET", "http://kite.invalid/user/profile", 200, "via proxy");
  auto creds = default_broker_credentials(BrokerType::zerodha);
  creds.proxy_url = " " + server->base_url() + " \t";
  auto client = build_broker_http_client(creds, 5);
  ASSERT_TRUE(client.ok()) << client.error();
  EXPECT_EQ(client->options().proxy, server->base_url());
  auto r = client->perform(HttpRequest::get("http://kite.invalid/user/profile"));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->body, "via proxy");
}

TEST_F(BrokerHttpClient, RefusedProxyIsTheClientsError) {
  auto creds = default_broker_credentials(BrokerType::zerodha);
  // The IPv6 bracket is never closed, so building the client fails before any request.
  creds.proxy_url = "http://[::1";
  auto client = build_broker_http_client(creds, 5);
  EXPECT_FALSE(client.ok());
  EXPECT_TRUE(server->requests().empty());
}

}  // namespace
}  // namespace tarvine
