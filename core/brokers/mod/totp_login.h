#pragma once
// The one-click session logins that need no browser: DhanHQ (client id, PIN,
// TOTP) and mStock (client code, password, TOTP, then the TOTP again).

#include <boost/asio/awaitable.hpp>

#include "core/base/result.h"
#include "core/config/records.h"
#include "core/market/session_update.h"
#include "core/net/endpoints.h"

namespace tarvine {

class Runtime;

// The new session of the broker named in `credentials`, or an error text.
// Requests go one after another, never retried; nothing is logged or stored.
boost::asio::awaitable<Result<SessionUpdate>> totp_session_login(Runtime& runtime,
                                                                 const BrokerEndpoints& endpoints,
                                                                 BrokerCredentials credentials);

}  // namespace tarvine
