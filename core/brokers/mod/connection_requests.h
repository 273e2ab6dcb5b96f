#pragma once
// The connection test's request per broker and the reading of its reply,
// apart from the sending, so each branch is tested with plain values.

#include <string>

#include "core/base/result.h"
#include "core/config/records.h"
#include "core/net/endpoints.h"
#include "core/net/http_client.h"

namespace tarvine {

inline constexpr int kConnectionTestTimeoutSecs = 15;

// The one read-only request of the test, or the precondition's error text
// (then nothing is sent). AliceBlue's request belongs to its profile check.
Result<HttpRequest> connection_test_request(const BrokerCredentials& credentials,
                                            const BrokerEndpoints& endpoints);

// The success text, or the error text, from the broker's reply.
Result<std::string> read_connection_test_reply(const BrokerCredentials& credentials,
                                               const HttpResponse& response);

}  // namespace tarvine
