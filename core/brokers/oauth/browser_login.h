#pragma once
// The browser sign-in of DhanHQ, FYERS, Upstox, AliceBlue and Zerodha: opens
// the broker's login page, waits on a loopback listener for the redirect with
// the authorization code, answers the browser and exchanges the code.

#include <chrono>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "core/base/result.h"
#include "core/config/records.h"
#include "core/net/endpoints.h"
#include "core/platform/browser_launcher.h"

namespace tarvine {

class Runtime;

struct BrowserLoginOptions {
  BrowserLauncher launcher = open_in_default_browser;
  // How long the listener waits for the browser; tests shorten it.
  std::chrono::milliseconds time_limit = std::chrono::seconds(180);
  // How long one connection may stay silent before it is dropped.
  std::chrono::milliseconds connection_read_limit = std::chrono::seconds(10);
};

// The access token, or an error text. Nothing is logged or stored.
boost::asio::awaitable<Result<std::string>> run_browser_oauth_login(
    Runtime& runtime, const BrokerEndpoints& endpoints, BrokerCredentials credentials,
    BrowserLoginOptions options = {});

}  // namespace tarvine
