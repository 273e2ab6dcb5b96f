// g++ 12 misreads the destruction of values held in coroutine frames as a free of a
// non-heap pointer (a known false positive).
#pragma GCC diagnostic ignored "-Wfree-nonheap-object"
#include "core/brokers/kotak/kotak_login.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/base/codec.h"
#include "core/base/http_status.h"
#include "core/base/text.h"
#include "core/json/tree.h"
#include "core/runtime/runtime.h"
#include "core/totp/totp.h"

namespace tarvine {
namespace {

using nlohmann::json;

// The reply as JSON, or the decoder's description (without the bytes it read).
Result<json> parse_body(const HttpResponse& response) {
  // Depth is checked on the raw text first, so a body nested too deeply ends as an ordinary error
  // and json::parse never sees it.
  if (!json_nesting_within(response.body)) {
    return fail(fmt::format("error decoding response body: {}", kJsonTooDeepText));
  }
  try {
    return json::parse(response.body);
  } catch (const json::exception& e) {
    std::string_view what = e.what();
    if (const auto at = what.find("] "); what.substr(0, 1) == "[" && at != std::string_view::npos) {
      what.remove_prefix(at + 2);
    }
    if (const auto at = what.find("; last read"); at != std::string_view::npos) {
      what = what.substr(0, at);
    }
    return fail(fmt::format("error decoding response body: {}", what));
  }
}

// A non-object, a missing key and a value of another type all come back as nothing, so callers
// need no type checks of their own. An empty string counts as present.
std::optional<std::string> string_at(const json& object, std::string_view key) {
  if (!object.is_object()) return std::nullopt;
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// The pointer leads into `reply`, which must outlive it. A "data" of null still gives a pointer,
// to a JSON null; string_at then finds no token in it, and the caller reports the missing token
// rather than the missing data.
const json* data_of(const json& reply) {
  if (!reply.is_object()) return nullptr;
  const auto it = reply.find("data");
  return it == reply.end() ? nullptr : &*it;
}

HttpHeaders base_headers(const KotakLoginInputs& inputs) {
  return {{"Authorization", inputs.consumer_key}, {"neo-fin-key", std::string(kKotakNeoFinKey)}};
}

// Indent -1 keeps the body on one line. The replace handler writes U+FFFD for bytes that are not
// valid UTF-8, where the default handler would throw while a request is being built from typed-in
// credentials.
std::string compact(const json& value) {
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace

Result<KotakLoginInputs> check_kotak_login_credentials(const BrokerCredentials& c) {
  KotakLoginInputs in{trim(c.api_key), ascii_upper(trim(c.ucc)), normalize_kotak_mobile(c.mobile_no),
                      trim(c.pin_or_password)};
  if (in.consumer_key.empty()) return fail("Kotak Consumer Key (API Key) is required");
  if (in.ucc.empty()) return fail("Kotak UCC (Unique Client Code) is required");
  if (in.mobile.empty()) return fail("Kotak registered mobile number (+91...) is required");
  // Both tests are needed: is_all_digits accepts an empty text, and the length alone would accept
  // "12a456". The value comes from the pin_or_password field, already trimmed.
  if (in.mpin.size() != 6 || !is_all_digits(in.mpin)) return fail("Kotak 6-digit MPIN is required");
  return in;
}

HttpRequest kotak_login_request(std::string_view login_host, const KotakLoginInputs& inputs,
                                std::string_view totp) {
  // The code travels as a JSON string, so one such as "012345" keeps its leading zero.
  const json body = {{"mobileNumber", inputs.mobile}, {"totp", std::string(totp)}, {"ucc", inputs.ucc}};
  HttpHeaders headers = base_headers(inputs);
  headers.emplace_back("Content-Type", "application/json");
  return HttpRequest::post(fmt::format("{}/login/1.0/tradeApiLogin", login_host), compact(body),
                           std::move(headers));
}

// The HTTP status does not decide success here; it only goes into the error texts. What counts is
// that the body is JSON with a "data" member holding a string token and a string sid, so a 200
// reply without them is still a failure carrying Kotak's own code and message.
Result<KotakViewSession> read_kotak_login_reply(const HttpResponse& response) {
  const std::string status = http_status_text(response.status);
  auto reply = parse_body(response);
  if (!reply) {
    return fail(fmt::format("Kotak tradeApiLogin invalid JSON response ({}): {}", status, reply.error()));
  }
  const json* data = data_of(*reply);
  if (data == nullptr) {
    return fail(fmt::format("Kotak tradeApiLogin failed ({}): {}", status, kotak_error_summary(*reply)));
  }
  // string_at copies the value out, which leaves the reply whole for the error summaries below.
  auto token = string_at(*data, "token");
  if (!token) {
    return fail(fmt::format("Kotak tradeApiLogin missing view token ({}): {}", status,
                            kotak_error_summary(*reply)));
  }
  auto sid = require_view_sid(string_at(*data, "sid"), response.status, *reply);
  if (!sid) return std::move(sid).take_error();
  return KotakViewSession{std::move(*token), std::move(*sid)};
}

HttpRequest kotak_validate_request(std::string_view login_host, const KotakLoginInputs& inputs,
                                   const KotakViewSession& view) {
  HttpHeaders headers = base_headers(inputs);
  // The view session from the first step travels in these two headers, while Authorization still
  // carries the consumer key. That is why this request cannot be built before
  // read_kotak_login_reply has succeeded.
  headers.emplace_back("sid", view.sid);
  headers.emplace_back("Auth", view.token);
  headers.emplace_back("Content-Type", "application/json");
  return HttpRequest::post(fmt::format("{}/login/1.0/tradeApiValidate", login_host),
                           compact(json{{"mpin", inputs.mpin}}), std::move(headers));
}

Result<KotakValidatedSession> read_kotak_validate_reply(const HttpResponse& response) {
  const std::string status = http_status_text(response.status);
  auto reply = parse_body(response);
  if (!reply) {
    return fail(
        fmt::format("Kotak tradeApiValidate invalid JSON response ({}): {}", status, reply.error()));
  }
  const json* data = data_of(*reply);
  if (data == nullptr) {
    return fail(
        fmt::format("Kotak tradeApiValidate failed ({}): {}", status, kotak_error_summary(*reply)));
  }
  auto token = string_at(*data, "token");
  if (!token) {
    return fail(fmt::format("Kotak tradeApiValidate missing token ({}): {}", status,
                            kotak_error_summary(*reply)));
  }
  auto sid = require_validate_sid(string_at(*data, "sid"), response.status, *reply);
  if (!sid) return std::move(sid).take_error();
  KotakValidatedSession out{std::move(*token), std::move(*sid), {}, {}, {}};
  // Slashes go first and the empty test second; the other way round, "/" would pass as a present
  // address and end up empty. A missing baseUrl is no error here, the session just has none.
  out.base_url = non_empty_string(trim_trailing_slashes(string_at(*data, "baseUrl")));
  out.data_center = string_at(*data, "dataCenter");
  if (auto feed = string_at(*data, "feedUrl")) {
    std::string trimmed = trim(*feed);
    if (trimmed.compare(0, 2, "ws") == 0) out.feed_url = std::move(trimmed);
  }
  return out;
}

HttpRequest kotak_config_request(std::string_view config_host) {
  return HttpRequest::get(append_query(fmt::format("{}/5config/config", config_host),
                                       {{"appVersion", "2.0.0"},
                                        {"platform", "api"},
                                        {"environment", "prod"}}));
}

// Two lookups in a row: the data center names its source, and the two together name the endpoint.
// For " Gdc " the first key is "gdc_broadcast_source"; if that holds "SRC", the address is sought
// under "gdc_SRC_broadcast_endpoint" and then "gdc_src_broadcast_endpoint".
std::optional<std::string> read_kotak_config_reply(const HttpResponse& response,
                                                   std::string_view data_center) {
  if (!response.is_success()) return std::nullopt;
  const auto reply = parse_json_tree(response.body);
  if (reply.is_discarded()) return std::nullopt;
  const json* data = data_of(reply);
  // The keys may sit under "data" or at the top level. Once "data" exists it alone is searched,
  // even if it is not an object.
  const json& lookup = data != nullptr ? *data : reply;
  if (!lookup.is_object()) return std::nullopt;
  const std::string dc = trim(data_center);
  const std::string key_dc = ascii_lower(dc);
  // Tells an absent key from a present one of the wrong type: only absence leads to the second
  // spelling, while a present non-string value ends the lookup. The pointers lead into `reply`,
  // which lives until the function returns.
  const auto value_at = [&](const std::string& key) -> std::optional<const json*> {
    const auto it = lookup.find(key);
    if (it == lookup.end()) return std::nullopt;
    return &*it;
  };
  auto source_value = value_at(fmt::format("{}_broadcast_source", key_dc));
  if (!source_value) source_value = value_at(fmt::format("{}_broadcast_source", dc));
  if (!source_value || !(*source_value)->is_string()) return std::nullopt;
  const std::string source = (*source_value)->get<std::string>();
  auto endpoint = value_at(fmt::format("{}_{}_broadcast_endpoint", key_dc, source));
  if (!endpoint) endpoint = value_at(fmt::format("{}_{}_broadcast_endpoint", key_dc, ascii_lower(source)));
  if (!endpoint || !(*endpoint)->is_string()) return std::nullopt;
  std::string url = (*endpoint)->get<std::string>();
  if (url.compare(0, 2, "ws") != 0) return std::nullopt;
  return url;
}

// Both parameter structs are taken by value because the coroutine frame has to keep them across
// every suspension. Each step needs the result of the one before, and an error in any step before
// the feed lookup ends the login with that error.
boost::asio::awaitable<Result<SessionUpdate>> kotak_session_login(Runtime& runtime,
                                                                  KotakEndpoints endpoints,
                                                                  BrokerCredentials credentials) {
  auto inputs = check_kotak_login_credentials(credentials);
  if (!inputs) co_return std::move(inputs).take_error();
  auto code = generate_totp(credentials.totp_secret);
  if (!code) co_return std::move(code).take_error();
  // The credentials, the code and the client are all settled before the first request, so a bad
  // MPIN, an unusable TOTP secret or a missing proxy fails without contacting Kotak.
  auto client = kotak_http_client(credentials, kKotakLoginTimeoutSecs, endpoints.net);
  if (!client) co_return std::move(client).take_error();

  auto first = co_await client->send(runtime, kotak_login_request(endpoints.login_host, *inputs, *code));
  if (!first) co_return std::move(first).take_error();
  auto view = read_kotak_login_reply(*first);
  if (!view) co_return std::move(view).take_error();

  auto second =
      co_await client->send(runtime, kotak_validate_request(endpoints.login_host, *inputs, *view));
  if (!second) co_return std::move(second).take_error();
  auto session = read_kotak_validate_reply(*second);
  if (!session) co_return std::move(session).take_error();

  // The feed address has three sources in falling order: feedUrl from the validate reply, the
  // configuration lookup, then endpoints.sfeed_url. The lookup needs a data center to form its
  // keys, so it is skipped when that is absent or blank.
  std::optional<std::string> feed = session->feed_url;
  if (!feed && session->data_center && !trim(*session->data_center).empty()) {
    // Any failure of the lookup leaves the standard address.
    auto reply = co_await client->send(runtime, kotak_config_request(endpoints.config_host));
    if (reply) feed = read_kotak_config_reply(*reply, *session->data_center);
  }
  SessionUpdate update;
  // Only the token and sid of the validate step are handed on; those of the view session served
  // just to authorise that step.
  update.access_token = std::move(session->token);
  update.session_sid = std::move(session->sid);
  update.base_url = std::move(session->base_url);
  update.feed_url = feed ? std::move(*feed) : endpoints.sfeed_url;
  update.broker = BrokerType::kotak;
  co_return update;
}

}  // namespace tarvine
