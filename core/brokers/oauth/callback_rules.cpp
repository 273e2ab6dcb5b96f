/*
 * Decides what a request to the login listener means, without doing any input or output itself.
 * The request text yields a target, the target yields decoded parameters, and decide_callback
 * weighs these against the credentials and the expected state. Its decision is to keep waiting, to
 * fail, or to exchange a code, with a ready page for the first two. The page for the exchange's
 * outcome comes from the two functions at the end, once the caller knows the result.
 */
#include "core/brokers/oauth/callback_rules.h"

#include <array>
#include <fmt/format.h>

#include "core/brokers/oauth/callback_page.h"
#include "core/brokers/oauth/oauth_url.h"
#include "core/brokers/mod/broker_display_name.h"
#include "core/base/text.h"

namespace tarvine {
namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes in one pass, so a decoded sign is not decoded again: "a%20b+c" gives "a b c", while
// "%2B" gives a real plus. An incomplete or malformed escape such as "%4" or "%zz" is kept as
// written.
std::string form_decode(std::string_view s) {
  std::string bytes;
  bytes.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '+') {
      bytes += ' ';
    } else if (c == '%' && i + 2 < s.size() && hex_digit(s[i + 1]) >= 0 &&
               hex_digit(s[i + 2]) >= 0) {
      bytes += static_cast<char>(hex_digit(s[i + 1]) * 16 + hex_digit(s[i + 2]));
      i += 2;
    } else {
      bytes += c;
    }
  }
  // Repaired only after all bytes are joined, because one character may span several escapes:
  // "%C3%A9" is a single "é".
  return utf8_lossy(bytes);
}

// The pointer leads into the map and holds only while that entry stays there. Null means absent,
// which callers treat differently from an empty value.
const std::string* find(const CallbackParams& params, std::string_view name) {
  const auto it = params.find(std::string(name));
  return it == params.end() ? nullptr : &it->second;
}

// The first present of `names`, as received (an empty value counts).
const std::string* first_present(const CallbackParams& params,
                                 std::initializer_list<std::string_view> names) {
  for (std::string_view name : names) {
    if (const auto* v = find(params, name)) return v;
  }
  return nullptr;
}

// The order of the names matters: the broker's own parameter comes before the general "code", so
// it wins when a callback carries both.
const std::string* authorization_code(BrokerType broker, const CallbackParams& params) {
  switch (broker) {
    case BrokerType::dhan:
      return first_present(params, {"tokenId", "token_id", "code"});
    case BrokerType::fyers:
      return first_present(params, {"auth_code", "code"});
    case BrokerType::upstox:
      return first_present(params, {"code"});
    case BrokerType::aliceblue:
      return first_present(params, {"authCode", "auth_code", "code"});
    case BrokerType::zerodha:
      return first_present(params, {"request_token", "code"});
    case BrokerType::kotak:
    case BrokerType::mstock:
      return first_present(params, {"code"});
  }
  return nullptr;
}

// The brokers whose login address carried the state, so it must come back.
bool state_required(BrokerType broker) {
  return broker == BrokerType::fyers || broker == BrokerType::upstox ||
         broker == BrokerType::zerodha;
}

// The configured AliceBlue user id, or "" when `api_key` holds none: with
// `oauth_app_id` empty (or the same text) `api_key` is the App Code.
std::string aliceblue_configured_user(const BrokerCredentials& credentials) {
  const std::string app_id = trim(credentials.oauth_app_id);
  const std::string key = trim(credentials.api_key);
  // With an app id "APP1" and key "AB123" the user is "AB123"; with the app id empty or "app1" and
  // key "APP1" no user is known and the account comparison is skipped.
  if (app_id.empty() || iequals_ascii(app_id, key)) return "";
  return key;
}

CallbackDecision failure(std::string page, std::string error) {
  CallbackDecision d;
  d.action = CallbackDecision::Action::fail;
  d.page = std::move(page);
  d.error = std::move(error);
  return d;
}

// Serves both a wrong state and a required one that is missing, so the two look alike to the user.
CallbackDecision state_mismatch() {
  return failure(oauth_callback_response(
                     "400 Bad Request", "Invalid OAuth State",
                     "State mismatch detected. Please retry login from Tarvine Feeder.", false),
                 "OAuth state mismatch");
}

}  // namespace

// Cuts at the separators before decoding, so an encoded "%26" or "%3D" stays inside its value.
// "a=1&&b&a=2" gives a = "2" and b = "": empty pieces are skipped and a name without "=" gets an
// empty value.
CallbackParams parse_form_query(std::string_view query) {
  CallbackParams params;
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    if (pair.empty()) continue;
    // Only the first "=" separates, so "t=ab==" keeps "ab==" as its value.
    const std::size_t eq = pair.find('=');
    std::string name = form_decode(pair.substr(0, eq));
    std::string value =
        eq == std::string_view::npos ? std::string() : form_decode(pair.substr(eq + 1));
    // The last of several equal names wins, after decoding.
    params.insert_or_assign(std::move(name), std::move(value));
  }
  return params;
}

// Gives the second word of the request line: "GET /cb?code=1 HTTP/1.1" yields "/cb?code=1". Text
// without a line end is read as one line, and fewer than two words yield "/".
std::string request_target(std::string_view request_text) {
  std::string_view line = request_text.substr(0, request_text.find('\n'));
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  // Words split at ASCII white space.
  auto is_space = [](char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v';
  };
  int word = 0;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && is_space(line[i])) ++i;
    if (i >= line.size()) break;
    const std::size_t start = i;
    while (i < line.size() && !is_space(line[i])) ++i;
    if (++word == 2) return std::string(line.substr(start, i - start));
  }
  return "/";
}

// A prefix match, so an icon request with a query, such as "/favicon.ico?v=2", is recognised too.
bool is_favicon_request(std::string_view target) { return target.starts_with("/favicon.ico"); }

std::optional<CallbackParams> callback_target_params(std::string_view target, std::uint16_t port) {
  // The target is appended right after the port, so without the slash its first characters would
  // run into the number: port 8080 and "1/x" would read as port 80801.
  if (!target.starts_with('/')) return std::nullopt;
  for (const char c : target) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) return std::nullopt;
  }
  auto url = parse_oauth_url(fmt::format("http://127.0.0.1:{}{}", port, target));
  if (!url) return std::nullopt;
  // A path without a query is still a valid target and gives an empty map; nullopt is kept for
  // targets that are no path here.
  return url->query ? parse_form_query(*url->query) : CallbackParams{};
}

// The order of the tests is part of the rules: the broker's own error first, then Zerodha's
// status, a wrong state, a missing code, a missing state, and last the AliceBlue account. The
// first one that applies decides.
CallbackDecision decide_callback(const BrokerCredentials& credentials, const CallbackParams& params,
                                 std::string_view state) {
  const BrokerType broker = credentials.broker_type;

  if (const auto* error = find(params, "error")) {
    const auto* description = find(params, "error_description");
    // The description is preferred as the fuller text; without it the value of "error" is shown.
    const std::string& text = description ? *description : *error;
    return failure(oauth_callback_response("400 Bad Request", "Broker Login Failed",
                                           fmt::format("Broker returned error: {}", text), false),
                   fmt::format("OAuth error from broker: {}", text));
  }

  if (broker == BrokerType::zerodha) {
    if (const auto* status = find(params, "status");
        status && !iequals_ascii(*status, "success") && !iequals_ascii(*status, "ok")) {
      return failure(
          oauth_callback_response("400 Bad Request", "Zerodha Login Cancelled",
                                  fmt::format("Zerodha returned status: {}", *status), false),
          fmt::format("Zerodha OAuth status={}", *status));
    }
  }

  const auto* returned_state = find(params, "state");
  // A state that came back must match for every broker, including those that do not have to return
  // one.
  if (returned_state && *returned_state != state) return state_mismatch();

  const auto* code = authorization_code(broker, params);
  // Tested before the missing state, so a stray request for the bare address keeps the login
  // waiting instead of ending it as a mismatch.
  if (!code) {
    CallbackDecision d;
    d.action = CallbackDecision::Action::keep_listening;
    d.page = oauth_callback_response("400 Bad Request", "Missing Authorization Code",
                                     "No authorization code found in callback URL.", false);
    return d;
  }

  if (state_required(broker) && !returned_state) return state_mismatch();

  // Changes go into a copy, so the caller's credentials keep the configured user id.
  BrokerCredentials exchange = credentials;
  if (broker == BrokerType::aliceblue) {
    if (const auto* user = first_present(params, {"userId", "user_id", "uid"})) {
      const std::string callback_user = trim(*user);
      const std::string configured_user = aliceblue_configured_user(credentials);
      // A user id of blanks counts as not sent, and the configured key is left in place.
      if (!callback_user.empty()) {
        // The checksum proves this user id; a callback for another account than
        // the configured one must not be adopted silently.
        if (!configured_user.empty() && !iequals_ascii(configured_user, callback_user)) {
          const std::string text =
              "AliceBlue signed in a different account than the configured User ID; "
              "sign in with that account or correct the User ID in Broker Setup";
          return failure(
              oauth_callback_response("400 Bad Request", "AliceBlue Account Mismatch", text, false),
              text);
        }
        // Reached when no user was configured or when the two differ at most in letter case; the
        // exchange then uses the callback's spelling.
        exchange.api_key = callback_user;
      }
    }
  }

  CallbackDecision d;
  d.action = CallbackDecision::Action::exchange;
  d.code = *code;
  d.exchange_credentials = std::move(exchange);
  return d;
}

// The error may hold a broker's text; it is escaped when the page is built, so it must be passed
// in raw.
std::string exchange_failed_page(std::string_view error) {
  return oauth_callback_response("500 Internal Server Error", "Token Exchange Failed", error,
                                 false);
}

std::string connected_page(BrokerType broker) {
  return oauth_callback_response(
      "200 OK", fmt::format("{} Connected", broker_display_name(broker)),
      "Access token retrieved and saved to Tarvine AmiBroker Feeder. You can close this tab.",
      true);
}

}  // namespace tarvine
