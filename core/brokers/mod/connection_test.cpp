/*
 * Runs a broker's connection test from credentials to result text. AliceBlue goes through its own
 * profile check; for the others a request is built, a client chosen, the request sent and the
 * reply read, and the first failing step ends the test with its error.
 */
#include "core/brokers/mod/connection_test.h"

#include <fmt/format.h>

#include "core/brokers/aliceblue/aliceblue_profile.h"
#include "core/brokers/kotak/kotak_rest.h"
#include "core/brokers/mod/broker_http_client.h"
#include "core/brokers/mod/connection_requests.h"
#include "core/runtime/runtime.h"

namespace tarvine {
namespace {

// Zerodha's client takes the user's proxy and Kotak has its own client builder. The default branch
// ignores proxy_url, so a new broker that needs a proxy must get a case here.
Result<HttpClient> client_for(const BrokerCredentials& credentials) {
  switch (credentials.broker_type) {
    case BrokerType::zerodha:
      return build_broker_http_client(credentials, kConnectionTestTimeoutSecs);
    case BrokerType::kotak:
      return kotak_http_client(credentials, kConnectionTestTimeoutSecs);
    default:
      return plain_http_client(kConnectionTestTimeoutSecs);
  }
}

}  // namespace

boost::asio::awaitable<Result<std::string>> test_broker_connection(Runtime& runtime,
                                                                   const BrokerEndpoints& endpoints,
                                                                   BrokerCredentials credentials) {
  // This must come first, because connection_test_request refuses AliceBlue with an error.
  if (credentials.broker_type == BrokerType::aliceblue) {
    auto profile =
        co_await validate_aliceblue_profile(runtime, endpoints, credentials.access_token);
    if (!profile) co_return std::move(profile).take_error();
    co_return fmt::format("AliceBlue Connected \u2014 Client: {} ({}) | Status: {}",
                          profile->client_name, profile->client_id, profile->account_status);
  }

  // Building the request before the client means missing credentials are reported before any proxy
  // problem.
  auto request = connection_test_request(credentials, endpoints);
  if (!request) co_return std::move(request).take_error();
  auto client = client_for(credentials);
  if (!client) co_return std::move(client).take_error();
  auto response = co_await client->send(runtime, std::move(*request));
  if (!response) co_return std::move(response).take_error();
  co_return read_connection_test_reply(credentials, *response);
}

}  // namespace tarvine
