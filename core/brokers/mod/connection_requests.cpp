/*
 * Turns broker credentials into one HTTP request and turns the broker's answer into a line of text
 * for the user. Both entry points switch on the same broker_type, so the credentials that built a
 * request must also be handed in with its reply. Required fields are checked before a request is
 * built, and a missing one becomes the error. Each reader applies its own broker's sign of
 * success, since some report it in the body and others also need a success status. Nothing here
 * sends anything or keeps state between the calls.
 */
#include "core/brokers/mod/connection_requests.h"

#include <fmt/format.h>

#include "core/base/http_status.h"
#include "core/base/text.h"
#include "core/brokers/fyers/fyers_auth.h"
#include "core/brokers/kotak/kotak_rest.h"
#include "core/brokers/mod/json_reply.h"

namespace tarvine {
namespace {

// Kotak Neo's session base without its trailing slashes.
std::string kotak_base(const BrokerCredentials& c) {
  std::string base = trim(c.base_url);
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base;
}

// The reply's "data" member, or the reply itself.
const nlohmann::json& data_or_self(const nlohmann::json& reply) {
  // The result refers into the argument, so the parsed reply must be a named value that outlives
  // it.
  const auto* data = json_member(reply, "data");
  return data ? *data : reply;
}

// Success needs both a success status and a dhanClientId string. A success status without the ID
// falls through to the error below.
Result<std::string> read_dhan(const HttpResponse& r) {
  const auto reply = parse_json_or_empty(r.body);
  if (r.is_success()) {
    if (auto id = json_string(reply, "dhanClientId")) {
      return fmt::format("DhanHQ Connected \u2014 Client ID: {} | Data Plan: {} | Validity: {}",
                         *id, json_string_or(reply, "dataPlan", "Active"),
                         json_string_or(reply, "tokenValidity", "Valid"));
    }
  }
  // Looks for the error text under three names in order of preference; without a usable string the
  // fixed text stands in.
  const auto message =
      json_string(json_first_present(reply, {"errorMessage", "internalErrorMessage", "message"}));
  return fail(fmt::format("HTTP {}: {}", http_status_text(r.status),
                          message.value_or("Failed to verify Dhan token")));
}

// The body's "s" field alone decides; the HTTP status is not consulted. A body that does not parse
// has no "s" and so ends as the general failure text.
Result<std::string> read_fyers(const HttpResponse& r) {
  const auto reply = parse_json_or_empty(r.body);
  if (json_string(reply, "s") == "ok") {
    const auto& d = data_or_self(reply);
    return fmt::format("FYERS Connected as {} ({})", json_string_or(d, "name", "User"),
                       json_string_or(d, "fy_id", ""));
  }
  return fail(json_string_or(reply, "message", "FYERS profile check failed"));
}

Result<std::string> read_upstox(const HttpResponse& r) {
  const auto parsed = parse_json(r.body);
  // An unreadable body becomes an empty object, so the success check fails on it and the error
  // text can still dump it.
  const nlohmann::json reply = parsed ? *parsed : nlohmann::json::object();
  if (r.is_success() && json_string(reply, "status") == "success") {
    const auto* data = json_member(reply, "data");
    // A named empty object gives the reference below something to bind to when "data" is missing.
    // The text then reads "Upstox Connected as User ()".
    const nlohmann::json empty = nlohmann::json::object();
    const auto& d = data ? *data : empty;
    return fmt::format("Upstox Connected as {} ({})", json_string_or(d, "user_name", "User"),
                       json_string_or(d, "user_id", ""));
  }
  // The whole reply goes into the error text, so it passes through the redaction first.
  return fail(fmt::format("Upstox profile check failed (HTTP {}): {}", http_status_text(r.status),
                          redact_reply_secrets(reply.dump())));
}

// Here the parse result is kept as it is, since an unreadable body gets a different error
// depending on whether the status was a success.
Result<std::string> read_kotak(const BrokerCredentials& c, const HttpResponse& r) {
  const auto reply = parse_json(r.body);
  if (r.is_success()) {
    if (!reply) {
      return fail(
          fmt::format("Kotak limits returned invalid JSON ({})", http_status_text(r.status)));
    }
    // Only an explicit "not_ok", in any letter case, turns a success status into a refusal. A
    // reply without "stat" is accepted.
    if (const auto stat = json_string(*reply, "stat"); stat && iequals_ascii(*stat, "not_ok")) {
      return fail(fmt::format("Kotak limits rejected: {}", kotak_error_summary(*reply)));
    }
    // The UCC shown is the one stored in the credentials, not one read from the reply; a blank one
    // shows as "active".
    const std::string ucc = trim(c.ucc);
    return fmt::format("Kotak Neo v2 connected (UCC: {}, limits OK)", ucc.empty() ? "active" : ucc);
  }
  return fail(fmt::format("Kotak limits check failed ({}): {}", http_status_text(r.status),
                          reply ? kotak_error_summary(*reply) : std::string("HTTP error")));
}

Result<std::string> read_mstock(const HttpResponse& r) {
  const auto reply = parse_json_or_empty(r.body);
  const auto* status = json_member(reply, "status");
  // Accepts the boolean true and the string "true"; the number 1 or the string "success" fails.
  // The type is tested before each get because get throws on a mismatched type. The HTTP status
  // plays no part.
  if (status && ((status->is_boolean() && status->get<bool>()) ||
                 (status->is_string() && status->get<std::string>() == "true"))) {
    return std::string("mStock Connected (Fund summary verified)");
  }
  return fail(json_string_or(reply, "message", "mStock connection test failed"));
}

// Needs both a success status and "status" equal to "success". A body message alone could not say
// which of the two failed, so the error adds the HTTP status.
Result<std::string> read_zerodha(const HttpResponse& r) {
  const auto reply = parse_json_or_empty(r.body);
  if (r.is_success() && json_string(reply, "status") == "success") {
    const auto& d = data_or_self(reply);
    return fmt::format("Zerodha Kite Connected as {} ({})", json_string_or(d, "user_name", "User"),
                       json_string_or(d, "user_id", ""));
  }
  return fail(fmt::format("{} ({})",
                          json_string_or(reply, "message", "Zerodha profile check failed"),
                          http_status_text(r.status)));
}

}  // namespace

// Tokens and keys are trimmed before the checks, so a field of blanks counts as missing. Kotak's
// host comes from the credentials, while the other brokers' hosts come from the endpoints.
Result<HttpRequest> connection_test_request(const BrokerCredentials& c,
                                            const BrokerEndpoints& endpoints) {
  const std::string token = trim(c.access_token);
  const std::string api_key = trim(c.api_key);
  switch (c.broker_type) {
    case BrokerType::dhan: {
      if (token.empty()) return fail("Dhan Access Token is empty");
      HttpHeaders headers = {{"access-token", token},
                             {"Accept", "application/json"},
                             {"Content-Type", "application/json"}};
      // For Dhan the api_key field supplies the client-id header, which is left out when the field
      // is blank.
      if (!api_key.empty()) headers.emplace_back("client-id", api_key);
      return HttpRequest::get(endpoints.dhan_rest_base + "/profile", std::move(headers));
    }
    case BrokerType::fyers:
      if (token.empty()) return fail("FYERS Access Token is empty");
      // The header is built from the credentials themselves; the trimmed token above serves only
      // the emptiness check.
      return HttpRequest::get(endpoints.fyers_api_host + "/api/v3/profile",
                              {{"Authorization", fyers_auth_header(c)}});
    case BrokerType::upstox:
      if (token.empty()) return fail("Upstox Access Token is empty");
      return HttpRequest::get(
          endpoints.upstox_api_host + "/v2/user/profile",
          {{"Authorization", fmt::format("Bearer {}", token)}, {"Accept", "application/json"}});
    // test_broker_connection handles this broker before it gets here, so this error answers only a
    // direct call.
    case BrokerType::aliceblue:
      return fail("AliceBlue is checked through its profile request");
    case BrokerType::kotak: {
      const std::string base = kotak_base(c);
      const std::string sid = trim(c.session_sid);
      if (base.empty() || token.empty() || sid.empty()) {
        return fail(
            "Kotak Neo requires active Session Token, Session SID, and Base URL (run 1-Click TOTP "
            "Login first)");
      }
      // The form body is already percent-encoded and must stay so to match its content type. It
      // carries jData={"seg":"ALL","exch":"ALL","prod":"ALL"}.
      return HttpRequest::post(
          base + "/quick/user/limits",
          "jData=%7B%22seg%22%3A%22ALL%22%2C%22exch%22%3A%22ALL%22%2C%22prod%22%3A%22ALL%22%7D",
          {{"Auth", token},
           {"Sid", sid},
           {"neo-fin-key", std::string(kKotakNeoFinKey)},
           {"Content-Type", "application/x-www-form-urlencoded"}});
    }
    case BrokerType::mstock: {
      const std::string secret = trim(c.api_secret);
      if (token.empty() || secret.empty()) {
        return fail("mStock requires both Access Token and API Secret (X-PrivateKey)");
      }
      return HttpRequest::get(endpoints.mstock_api_base + "/user/fundsummary",
                              {{"X-Mirae-Version", "1"},
                               {"Authorization", fmt::format("Bearer {}", token)},
                               {"X-PrivateKey", secret},
                               {"Content-Type", "application/json"}});
    }
    case BrokerType::zerodha:
      if (api_key.empty() || token.empty()) {
        return fail("Zerodha API Key and Access Token are required");
      }
      // Key and token share one header: key "abc" with token "xyz" gives "token abc:xyz".
      return HttpRequest::get(
          endpoints.kite_api_base + "/user/profile",
          {{"X-Kite-Version", "3"}, {"Authorization", fmt::format("token {}:{}", api_key, token)}});
  }
  // Reached only by a broker_type value outside the cases above.
  return fail("Unknown broker");
}

// Only Kotak's reader also takes the credentials, for the UCC in its text; the others work from
// the response alone.
Result<std::string> read_connection_test_reply(const BrokerCredentials& c,
                                               const HttpResponse& response) {
  switch (c.broker_type) {
    case BrokerType::dhan:
      return read_dhan(response);
    case BrokerType::fyers:
      return read_fyers(response);
    case BrokerType::upstox:
      return read_upstox(response);
    case BrokerType::kotak:
      return read_kotak(c, response);
    case BrokerType::mstock:
      return read_mstock(response);
    case BrokerType::zerodha:
      return read_zerodha(response);
    case BrokerType::aliceblue:
      break;
  }
  return fail("AliceBlue is checked through its profile request");
}

}  // namespace tarvine
