/*
 * Builds the login requests and turns their replies into a session or an error text, without any
 * network access. DhanHQ uses one request and reply pair. For mStock the token read from the first
 * reply goes into the second request, together with the same TOTP code. The readers look for a
 * token first and fall back to the broker's own message, then to a fixed text. The masking
 * function at the end works on such error texts.
 */
#include "core/brokers/mod/totp_login_requests.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/base/codec.h"
#include "core/base/http_status.h"
#include "core/base/text.h"
#include "core/brokers/mod/json_reply.h"
#include "core/net/redact.h"

namespace tarvine {

Status check_dhan_totp_credentials(const BrokerCredentials& c) {
  // Tested after trimming, so an entry of blanks counts as missing.
  if (trim(c.api_key).empty() || trim(c.pin_or_password).empty()) {
    return fail("Dhan Client ID and 6-digit PIN are required");
  }
  return ok_status();
}

HttpRequest dhan_totp_request(const BrokerCredentials& c, std::string_view code,
                              const BrokerEndpoints& endpoints) {
  const std::string client_id = trim(c.api_key);
  const std::string pin = trim(c.pin_or_password);
  const std::string url = append_query(endpoints.dhan_auth_host + "/app/generateAccessToken",
                                       {{"dhanClientId", client_id}, {"pin", pin}, {"totp", code}});
  return HttpRequest::post(url, "", {{"Accept", "application/json"}});
}

Result<SessionUpdate> read_dhan_totp_reply(const HttpResponse& r) {
  const auto reply = parse_json_or_empty(r.body);
  // A token is accepted only with a success status. A success reply without one falls through to
  // the error below, as a refused login does.
  if (r.is_success()) {
    if (auto token = json_string(json_first_present(reply, {"accessToken", "access_token"}))) {
      SessionUpdate update;
      update.access_token = trim(*token);
      update.broker = BrokerType::dhan;
      return update;
    }
  }
  // The broker's wording comes first and the fixed text stands in when neither key gives a text;
  // the HTTP status is appended in both cases.
  const auto message = json_string(json_first_present(reply, {"errorMessage", "message"}));
  return fail(fmt::format("{} (HTTP {})", message.value_or("Dhan TOTP authentication failed"),
                          http_status_text(r.status)));
}

HttpRequest mstock_login_request(const BrokerCredentials& c, std::string_view code,
                                 const BrokerEndpoints& endpoints) {
  const nlohmann::json body = {{"clientcode", trim(c.api_key)},
                               {"password", trim(c.pin_or_password)},
                               {"state", ""},
                               {"totp", std::string(code)}};
  return HttpRequest::post(endpoints.mstock_api_base + "/connect/login", body.dump(),
                           {{"X-Mirae-Version", "1"}, {"Content-Type", "application/json"}});
}

// The HTTP status is not consulted: the token under "data" alone decides. A body that does not
// parse returns the parser's error, while a parsed one without a token returns its "message" or
// the fixed text.
Result<std::string> read_mstock_login_reply(const HttpResponse& r) {
  auto reply = parse_json(r.body);
  if (!reply) return std::move(reply).take_error();
  const auto* data = json_member(*reply, "data");
  if (data) {
    if (auto token = json_string(json_first_present(*data, {"refreshToken", "jwtToken"}))) {
      return std::move(*token);
    }
  }
  return fail(json_string_or(*reply, "message", "mStock login step 1 failed"));
}

// Unlike step 1, this request also carries the private key header, trimmed like the other
// credentials.
HttpRequest mstock_verify_request(const BrokerCredentials& c, std::string_view refresh_token,
                                  std::string_view code, const BrokerEndpoints& endpoints) {
  const nlohmann::json body = {{"refreshToken", std::string(refresh_token)},
                               {"totp", std::string(code)}};
  return HttpRequest::post(endpoints.mstock_api_base + "/session/verifytotp", body.dump(),
                           {{"X-Mirae-Version", "1"},
                            {"X-PrivateKey", trim(c.api_secret)},
                            {"Content-Type", "application/json"}});
}

Result<SessionUpdate> read_mstock_verify_reply(const HttpResponse& r) {
  auto reply = parse_json(r.body);
  if (!reply) return std::move(reply).take_error();
  // Only "jwtToken" counts here; the "refreshToken" that step 1 prefers is not a session token.
  if (const auto* data = json_member(*reply, "data")) {
    if (auto token = json_string(*data, "jwtToken")) {
      SessionUpdate update;
      update.access_token = std::move(*token);  // stored exactly as received
      update.broker = BrokerType::mstock;
      return update;
    }
  }
  return fail(json_string_or(*reply, "message", "mStock TOTP verification failed"));
}

std::string scrub_secrets(std::string text, const std::vector<std::string>& secrets) {
  for (const std::string& secret : secrets) {
    // The length test also skips secrets that are not set, which arrive as empty strings.
    if (secret.size() >= 4) mask_secret(text, secret);  // shorter ones would mangle ordinary text
  }
  return text;
}

}  // namespace tarvine
