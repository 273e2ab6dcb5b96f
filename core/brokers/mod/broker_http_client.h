#pragma once
// The HTTP client of brokers whose REST calls may go through the user's proxy.

#include "core/base/result.h"
#include "core/config/records.h"
#include "core/net/http_client.h"

namespace tarvine {

// Total time-out `timeout_secs`; the trimmed `proxy_url`, when not empty,
// carries every request (HTTP and HTTPS). A proxy address the client refuses
// is the error.
Result<HttpClient> build_broker_http_client(const BrokerCredentials& credentials, int timeout_secs);

// A client with only the time-out, for brokers that never use the proxy.
Result<HttpClient> plain_http_client(int timeout_secs);

}  // namespace tarvine
