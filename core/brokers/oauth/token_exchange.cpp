/*
 * Turns an authorization code into an access token in three steps: token_exchange_request builds
 * the broker's request, exchange_oauth_code sends it, and read_token_exchange_reply picks the
 * reader for that broker. Building and reading touch no network, so each can be used without the
 * other. Errors are passed along as results from whichever step fails first. The readers differ
 * because brokers put the token and their error messages in different places, but where they quote
 * a reply body it goes through redact_reply_secrets first.
 */
#include "core/brokers/oauth/token_exchange.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/base/codec.h"
#include "core/base/hash.h"
#include "core/base/http_status.h"
#include "core/base/text.h"
#include "core/brokers/aliceblue/aliceblue_checksum.h"
#include "core/brokers/mod/broker_http_client.h"
#include "core/brokers/mod/json_reply.h"
#include "core/brokers/zerodha/kite_checksum.h"
#include "core/json/tree.h"
#include "core/runtime/runtime.h"

namespace tarvine {
namespace {

Result<std::string> read_dhan(const HttpResponse& r) {
  if (!r.is_success()) {
    return fail(fmt::format("Dhan consumeApp-consent failed ({}): {}", http_status_text(r.status),
                            redact_reply_secrets(r.body)));
  }
  auto reply = parse_json(r.body);
  if (!reply) return std::move(reply).take_error();
  // Both spellings of the name are accepted.
  if (auto token = json_string(json_first_present(*reply, {"accessToken", "access_token"}))) {
    return std::move(*token);
  }
  return fail(fmt::format("Dhan response missing accessToken: {}", redact_reply_secrets(r.body)));
}

Result<std::string> read_fyers(const HttpResponse& r) {
  if (!r.is_success()) {
    return fail(fmt::format("FYERS token exchange failed ({}): {}", http_status_text(r.status),
                            redact_reply_secrets(r.body)));
  }
  auto reply = parse_json(r.body);
  if (!reply) return std::move(reply).take_error();
  if (auto token = json_string(*reply, "access_token")) return std::move(*token);
  // A successful HTTP status without a token is still a failure; the broker's own message is
  // preferred and the redacted body stands in when there is none.
  return fail(fmt::format("FYERS token exchange error: {}",
                          json_string_or(*reply, "message", redact_reply_secrets(r.body))));
}

Result<std::string> read_upstox(const HttpResponse& r) {
  if (!r.is_success()) {
    return fail(fmt::format("Upstox token exchange failed ({}): {}", http_status_text(r.status),
                            redact_reply_secrets(r.body)));
  }
  auto reply = parse_json(r.body);
  if (!reply) return std::move(reply).take_error();
  if (auto token = json_string(*reply, "access_token")) return std::move(*token);
  return fail(
      fmt::format("Upstox response missing access_token: {}", redact_reply_secrets(r.body)));
}

// Parses before looking at the HTTP status, unlike the Dhan, FYERS and Upstox readers, so that a
// failed reply can still supply the broker's own message.
Result<std::string> read_aliceblue(const HttpResponse& r) {
  auto parsed = parse_json(r.body);
  if (!parsed) return std::move(parsed).take_error();
  const nlohmann::json& reply = *parsed;

  // Three states: unset means the reply has no status word, which does not count against it, while
  // a word other than "ok" in any case refuses the token.
  std::optional<bool> status_ok;
  if (const auto* word = json_first_present(reply, {"stat", "status"}); word && word->is_string()) {
    status_ok = iequals_ascii(trim(word->get_ref<const std::string&>()), "ok");
  }

  // The result may be an object or a list whose first entry is used; anything else leaves an empty
  // object, so the lookup below simply finds nothing.
  nlohmann::json result = nlohmann::json::object();
  if (const auto* member = json_member(reply, "result")) {
    if (member->is_object()) {
      result = *member;
    } else if (member->is_array() && !member->empty()) {
      result = member->front();
    }
  }

  // A token at the top level wins over one inside result. The pointer may refer into either
  // object, so both must stay alive until the token is copied.
  const nlohmann::json* candidate = json_first_present(reply, {"userSession", "accessToken"});
  if (!candidate) candidate = json_first_present(result, {"userSession", "accessToken"});
  const std::string token = trim(json_string(candidate).value_or(""));

  // HTTP 200 with stat "Ok" and userSession "abc" gives "abc"; the same body with stat "Not_Ok",
  // or with HTTP 500, falls through to the error.
  if (!token.empty() && r.is_success() && status_ok.value_or(true)) return token;
  const auto message = json_string(json_first_present(reply, {"emsg", "message", "errorMessage"}));
  return fail(fmt::format("{} (HTTP {})", message.value_or("Failed to exchange AliceBlue authCode"),
                          http_status_text(r.status)));
}

Result<std::string> read_zerodha(const HttpResponse& r) {
  // The HTTP status is not tested yet, so that an error reply in JSON can give its message at the
  // end of this function.
  const auto reply = parse_json_tree(r.body);
  if (reply.is_discarded()) {
    return fail(fmt::format("Zerodha token response parse error ({}): {}",
                            http_status_text(r.status), redact_reply_secrets(r.body)));
  }
  // Both the HTTP status and the body must report success; a missing status word compares unequal
  // and so fails.
  if (r.is_success() && json_string(reply, "status") == "success") {
    if (const auto* data = json_member(reply, "data")) {
      if (auto token = json_string(*data, "access_token")) return std::move(*token);
    }
    // Kept apart from the failure below, as the broker claimed success here and would have no
    // message to show.
    return fail("Zerodha response missing access_token");
  }
  return fail(fmt::format("Zerodha token exchange failed ({}): {}", http_status_text(r.status),
                          json_string_or(reply, "message", redact_reply_secrets(r.body))));
}

}  // namespace

Result<HttpRequest> token_exchange_request(const BrokerCredentials& c, std::string_view code,
                                           std::string_view redirect_uri,
                                           const BrokerEndpoints& endpoints) {
  // Keys and secret are trimmed once here, so hashes and plain fields are made from the same text;
  // a stray blank in one of them would make the broker's check fail.
  const std::string key = trim(c.api_key);
  const std::string secret = trim(c.api_secret);
  // This applies to each broker, before the switch, so a blank secret is reported even for a
  // broker that has no exchange.
  if (secret.empty()) return fail("API Secret / Secret Key is required for token exchange.");

  switch (c.broker_type) {
    case BrokerType::dhan:
      // Dhan takes a GET: the code goes in the query as tokenId, while the app id and secret go in
      // headers.
      return HttpRequest::get(
          append_query(endpoints.dhan_auth_host + "/app/consumeApp-consent", {{"tokenId", code}}),
          {{"app_id", trim(c.oauth_app_id)},
           {"app_secret", secret},
           {"Accept", "application/json"}});
    case BrokerType::fyers: {
      const nlohmann::json body = {{"grant_type", "authorization_code"},
                                   {"appIdHash", sha256_hex(fmt::format("{}:{}", key, secret))},
                                   {"code", std::string(code)}};
      return HttpRequest::post(endpoints.fyers_api_host + "/api/v3/validate-authcode", body.dump(),
                               {{"Content-Type", "application/json"}});
    }
    case BrokerType::upstox:
      return HttpRequest::post(
          endpoints.upstox_api_host + "/v2/login/authorization/token",
          form_urlencode({{"code", code},
                          {"client_id", key},
                          {"client_secret", secret},
                          {"redirect_uri", redirect_uri},
                          {"grant_type", "authorization_code"}}),
          {{"Accept", "application/json"}, {"Content-Type", "application/x-www-form-urlencoded"}});
    case BrokerType::aliceblue: {
      const std::string auth_code = trim(code);
      // For AliceBlue the key must be the user id from the callback, not the app code used to open
      // the login page, which is why the error speaks of userId.
      if (key.empty() || auth_code.empty()) {
        return fail("AliceBlue OAuth callback requires both userId and authCode");
      }
      // The user id and code are not sent as fields of their own; the checksum is the whole body.
      const nlohmann::json body = {{"checkSum", aliceblue_checksum(key, auth_code, secret)}};
      return HttpRequest::post(
          endpoints.aliceblue_api_base + "/open-api/od/v1/vendor/getUserDetails", body.dump(),
          {{"Accept", "application/json"}, {"Content-Type", "application/json"}});
    }
    case BrokerType::zerodha: {
      // The trimmed token is used both in the form and in the checksum, which must agree.
      const std::string request_token = trim(code);
      if (key.empty() || request_token.empty()) {
        return fail("Zerodha api_key, api_secret, and request_token are required");
      }
      return HttpRequest::post(
          endpoints.kite_api_base + "/session/token",
          form_urlencode({{"api_key", key},
                          {"request_token", request_token},
                          {"checksum", kite_checksum(key, request_token, secret)}}),
          {{"X-Kite-Version", "3"},
           {"Accept", "application/json"},
           {"Content-Type", "application/x-www-form-urlencoded"}});
    }
    case BrokerType::kotak:
    case BrokerType::mstock:
      break;
  }
  return fail("OAuth token exchange not supported for this broker");
}

// The broker must be the one the request was built for, since the readers expect different reply
// shapes.
Result<std::string> read_token_exchange_reply(BrokerType broker, const HttpResponse& response) {
  switch (broker) {
    case BrokerType::dhan:
      return read_dhan(response);
    case BrokerType::fyers:
      return read_fyers(response);
    case BrokerType::upstox:
      return read_upstox(response);
    case BrokerType::aliceblue:
      return read_aliceblue(response);
    case BrokerType::zerodha:
      return read_zerodha(response);
    case BrokerType::kotak:
    case BrokerType::mstock:
      break;
  }
  return fail("OAuth token exchange not supported for this broker");
}

// The code and redirect address are taken by value because the coroutine can suspend while
// sending. The runtime, endpoints and credentials are references, so the caller must keep them
// alive until it completes.
boost::asio::awaitable<Result<std::string>> exchange_oauth_code(
    Runtime& runtime, const BrokerEndpoints& endpoints, const BrokerCredentials& credentials,
    std::string code, std::string redirect_uri) {
  auto request = token_exchange_request(credentials, code, redirect_uri, endpoints);
  if (!request) co_return std::move(request).take_error();
  // Zerodha's client is built from the credentials, the others use a plain one; the timeout is the
  // same for both.
  auto client = credentials.broker_type == BrokerType::zerodha
                    ? build_broker_http_client(credentials, kTokenExchangeTimeoutSecs)
                    : plain_http_client(kTokenExchangeTimeoutSecs);
  if (!client) co_return std::move(client).take_error();
  auto response = co_await client->send(runtime, std::move(*request));
  // This covers a request that got no response; HTTP error statuses are judged by the readers
  // below.
  if (!response) co_return std::move(response).take_error();
  co_return read_token_exchange_reply(credentials.broker_type, *response);
}

}  // namespace tarvine
