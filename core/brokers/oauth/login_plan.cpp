/*
 * Prepares a browser login without doing any network work itself. check_login_credentials and
 * resolve_redirect turn away a login that cannot work, random_oauth_state makes the state value,
 * and login_address combines these into the address to open. Dhan needs one more exchange first:
 * the request from dhan_consent_request is sent by the caller, and the id found by
 * read_dhan_consent_reply is passed to login_address. The functions share no state; credentials
 * are trimmed at each use, so a field of blanks counts as missing.
 */
#include "core/brokers/oauth/login_plan.h"

#include <fmt/format.h>

#include "core/base/codec.h"
#include "core/base/hash.h"
#include "core/base/http_status.h"
#include "core/base/text.h"
#include "core/brokers/mod/broker_display_name.h"
#include "core/brokers/mod/json_reply.h"
#include "core/brokers/oauth/oauth_url.h"

namespace tarvine {
namespace {

// AliceBlue's app code: the app id, else the API key.
std::string aliceblue_app_code(const BrokerCredentials& c) {
  // An app id of blanks trims to nothing and so falls back to the API key.
  std::string app = trim(c.oauth_app_id);
  return app.empty() ? trim(c.api_key) : app;
}

}  // namespace

Result<RedirectTarget> resolve_redirect(const BrokerCredentials& c) {
  std::string address = trim(c.redirect_uri);
  if (address.empty()) address = std::string(kDefaultRedirectUri);
  auto url = parse_oauth_url(address);
  if (!url) return fail(fmt::format("Invalid Redirect URI '{}': {}", address, url.error()));
  // An address without a host is treated as loopback rather than refused.
  const std::string host = url->host.empty() ? std::string("127.0.0.1") : url->host;
  if (host != "127.0.0.1" && !iequals_ascii(host, "localhost")) {
    return fail(fmt::format(
        "Desktop OAuth callback requires a localhost/127.0.0.1 Redirect URI (got '{}')", address));
  }
  return RedirectTarget{address, callback_port(*url)};
}

Status check_login_credentials(const BrokerCredentials& c) {
  switch (c.broker_type) {
    case BrokerType::zerodha:
      if (trim(c.api_key).empty()) {
        return fail("Zerodha Kite API Key is required before connecting via browser.");
      }
      return ok_status();
    case BrokerType::aliceblue:
      if (aliceblue_app_code(c).empty()) {
        return fail("AliceBlue App Code is required before connecting via browser.");
      }
      return ok_status();
    case BrokerType::dhan:
      // For Dhan the client id sits in api_key and the App ID in oauth_app_id, the same reading
      // that dhan_consent_request uses.
      if (trim(c.api_key).empty() || trim(c.oauth_app_id).empty() || trim(c.api_secret).empty()) {
        return fail(
            "Dhan Client ID, API Key (App ID), and API Secret are required for OAuth login.");
      }
      return ok_status();
    case BrokerType::fyers:
    case BrokerType::upstox:
      if (trim(c.api_key).empty()) return fail("API Key / App ID is required before connecting.");
      return ok_status();
    case BrokerType::kotak:
    case BrokerType::mstock:
      // Both outcomes are refusals; a missing key is reported before the TOTP message.
      if (trim(c.api_key).empty()) return fail("API Key / App ID is required before connecting.");
      return fail(fmt::format("{} uses TOTP login rather than browser OAuth redirect",
                              broker_display_name(c.broker_type)));
  }
  // Reached by a value outside the cases above. Without a default label, compilers can warn when a
  // new broker is not handled.
  return fail("Unknown broker");
}

// The body is empty: the client id travels in the query, while the app id and secret go in headers
// and so stay out of the address.
HttpRequest dhan_consent_request(const BrokerCredentials& c, const BrokerEndpoints& endpoints) {
  return HttpRequest::post(append_query(endpoints.dhan_auth_host + "/app/generate-consent",
                                        {{"client_id", trim(c.api_key)}}),
                           "",
                           {{"app_id", trim(c.oauth_app_id)},
                            {"app_secret", trim(c.api_secret)},
                            {"Accept", "application/json"}});
}

// The status is checked before parsing, so an error page that is not JSON is still reported with
// its HTTP status. Reply bodies pass through redact_reply_secrets before they enter an error text.
Result<std::string> read_dhan_consent_reply(const HttpResponse& r) {
  if (!r.is_success()) {
    return fail(fmt::format("Dhan generate-consent failed ({}): {}", http_status_text(r.status),
                            redact_reply_secrets(r.body)));
  }
  auto reply = parse_json(r.body);
  if (!reply) return std::move(reply).take_error();
  // A blank id counts as missing, since the login address would be useless with it.
  if (auto id = json_string(*reply, "consentAppId"); id && !trim(*id).empty()) {
    return std::move(*id);
  }
  return fail(
      fmt::format("Dhan generate-consent missing consentAppId: {}", redact_reply_secrets(r.body)));
}

std::string login_address(const BrokerCredentials& c, std::string_view state,
                          std::string_view redirect_address, std::string_view consent_id,
                          const BrokerEndpoints& endpoints) {
  switch (c.broker_type) {
    case BrokerType::zerodha:
      return append_query(endpoints.kite_login_host + "/connect/login",
                          {{"v", "3"},
                           {"api_key", trim(c.api_key)},
                           {"redirect_params", fmt::format("state={}", state)}});
    case BrokerType::aliceblue:
      return append_query(endpoints.aliceblue_login_host + "/",
                          {{"appcode", aliceblue_app_code(c)}});
    case BrokerType::dhan:
      return append_query(endpoints.dhan_auth_host + "/login/consentApp-login",
                          {{"consentAppId", consent_id}});
    // Both brokers take the same authorization-code parameters, so just the base address differs.
    // The redirect address given here must match the one sent later in the token exchange.
    case BrokerType::fyers:
    case BrokerType::upstox: {
      const std::string base = c.broker_type == BrokerType::fyers
                                   ? endpoints.fyers_api_host + "/api/v3/generate-authcode"
                                   : endpoints.upstox_api_host + "/v2/login/authorization/dialog";
      return append_query(base, {{"client_id", trim(c.api_key)},
                                 {"redirect_uri", redirect_address},
                                 {"response_type", "code"},
                                 {"state", state}});
    }
    case BrokerType::kotak:
    case BrokerType::mstock:
      break;
  }
  // These brokers are refused by check_login_credentials, so an empty address means that check was
  // left out.
  return {};
}

Result<std::string> random_oauth_state() {
  auto bytes = random_bytes(16);
  // A failed random source stops the login; there is no fallback value.
  if (!bytes) return std::move(bytes).take_error();
  return hex_encode(*bytes);
}

}  // namespace tarvine
