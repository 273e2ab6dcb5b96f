#pragma once
// The three Broker Setup tasks: connection test, TOTP session login and
// browser login. Each logs its start, awaits one broker operation, logs the
// outcome, hands over a new session where one was obtained, reports its
// result and asks for a repaint, in that order. A connection test's result
// also carries the endpoints.json notice, on a line of its own.

#include <functional>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "core/base/result.h"
#include "core/config/records.h"
#include "core/market/session_update.h"
#include "feeder/task_starter.h"

namespace tarvine {

// The broker operations the tasks await (the dispatchers in production,
// fakes in tests).
struct BrokerOperations {
  std::function<boost::asio::awaitable<Result<std::string>>(BrokerCredentials)> test_connection;
  std::function<boost::asio::awaitable<Result<SessionUpdate>>(BrokerCredentials)> totp_login;
  std::function<boost::asio::awaitable<Result<std::string>>(BrokerCredentials)> oauth_login;
  // Shown under the connection test's result: the test went to these hosts.
  std::optional<std::string> endpoints_notice;
};

boost::asio::awaitable<void> connection_test_task(BrokerActionStart inputs,
                                                  BrokerOperations ops);
boost::asio::awaitable<void> totp_session_task(BrokerActionStart inputs, BrokerOperations ops);
boost::asio::awaitable<void> oauth_login_task(BrokerActionStart inputs, BrokerOperations ops);

// The task of `inputs.kind`.
boost::asio::awaitable<void> broker_setup_task(BrokerActionStart inputs, BrokerOperations ops);

}  // namespace tarvine
