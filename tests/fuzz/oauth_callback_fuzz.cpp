// One browser request to the loopback login-callback server, taken as the
// server takes it: its target, the target read as a URL on the server's
// port, the form-encoded query, and the callback rules over its parameters
// for each broker that logs in through the browser.

#include <cstdint>

#include <fmt/format.h>

#include "core/base/text.h"
#include "core/brokers/oauth/callback_rules.h"
#include "core/brokers/oauth/oauth_url.h"
#include "core/config/records.h"
#include "tests/fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view request = tarvine::fuzz::as_text(data, size);
  const std::string target = tarvine::request_target(request);
  if (tarvine::is_favicon_request(target)) return 0;
  auto url = tarvine::parse_oauth_url(fmt::format("http://127.0.0.1:{}{}", 47113, target));
  if (!url.ok()) return 0;
  const tarvine::CallbackParams params =
      url->query ? tarvine::parse_form_query(*url->query) : tarvine::CallbackParams{};
  for (const auto& [name, value] : params) {
    tarvine::fuzz::require(tarvine::is_valid_utf8(name) && tarvine::is_valid_utf8(value),
                           "decoded parameters are UTF-8");
  }
  for (auto broker : {tarvine::BrokerType::fyers, tarvine::BrokerType::upstox,
                      tarvine::BrokerType::zerodha, tarvine::BrokerType::aliceblue}) {
    tarvine::BrokerCredentials credentials = tarvine::default_broker_credentials(broker);
    credentials.api_key = "APPCODE";
    credentials.ucc = "AB1234";
    const auto decision = tarvine::decide_callback(credentials, params, "state-7f3a");
    // An empty code is passed on as received: the broker refuses it.
    if (decision.action != tarvine::CallbackDecision::Action::exchange) {
      tarvine::fuzz::require(!decision.page.empty(), "every other answer has a page");
    }
  }
  return 0;
}
