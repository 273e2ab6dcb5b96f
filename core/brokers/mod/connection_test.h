#pragma once
// The Broker Setup connection test: one authenticated read-only request that
// proves the stored credentials and names the account.

#include <string>

#include <boost/asio/awaitable.hpp>

#include "core/base/result.h"
#include "core/config/records.h"
#include "core/net/endpoints.h"

namespace tarvine {

class Runtime;

// The success text, or the error text; nothing is stored.
boost::asio::awaitable<Result<std::string>> test_broker_connection(Runtime& runtime,
                                                                   const BrokerEndpoints& endpoints,
                                                                   BrokerCredentials credentials);

}  // namespace tarvine
