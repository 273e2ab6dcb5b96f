/*
 * Builds HTTP clients that differ only in the proxy: one takes it from the credentials, the other
 * leaves it unset.
 */
#include "core/brokers/mod/broker_http_client.h"

#include "core/base/text.h"

namespace tarvine {

Result<HttpClient> build_broker_http_client(const BrokerCredentials& credentials,
                                            int timeout_secs) {
  HttpClientOptions options;
  options.timeout_secs = timeout_secs;
  const std::string proxy = trim(credentials.proxy_url);
  // A proxy_url of blanks counts as none, leaving the option unset.
  if (!proxy.empty()) options.proxy = proxy;
  return HttpClient::create(std::move(options));
}

Result<HttpClient> plain_http_client(int timeout_secs) {
  HttpClientOptions options;
  options.timeout_secs = timeout_secs;
  return HttpClient::create(std::move(options));
}

}  // namespace tarvine
