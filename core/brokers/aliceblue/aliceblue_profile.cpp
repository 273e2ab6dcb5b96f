/*
 * Checks a session token by requesting the account profile and turning the reply into a profile or
 * an error text. validate_aliceblue_profile trims the token, creates a client, sends the request
 * built by aliceblue_profile_request and passes the response to read_aliceblue_profile_reply. A
 * profile comes back only for a success status with a non-empty client id.
 */
#include "core/brokers/aliceblue/aliceblue_profile.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/base/text.h"
#include "core/json/tree.h"
#include "core/runtime/runtime.h"

namespace tarvine {
namespace {

constexpr int kProfileTimeoutSecs = 15;

// An unparsable body becomes an empty object, so an HTML error page still ends in the general
// message with its HTTP status.
nlohmann::json parse_or_empty(std::string_view body) {
  auto value = parse_json_tree(body);
  if (value.is_discarded()) return nlohmann::json::object();
  return value;
}

// A missing key or a value of another type, such as a numeric clientId, reads as empty, which the
// caller takes as no client id.
std::string trimmed_string(const nlohmann::json& object, const char* key) {
  if (!object.is_object()) return {};
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return {};
  return trim(it->get_ref<const std::string&>());
}

}  // namespace

HttpRequest aliceblue_profile_request(const BrokerEndpoints& endpoints, std::string_view token) {
  return HttpRequest::get(
      endpoints.aliceblue_api_base + "/open-api/od/v1/profile/",
      {{"Authorization", fmt::format("Bearer {}", token)}, {"Accept", "application/json"}});
}

Result<AliceBlueProfile> read_aliceblue_profile_reply(const HttpResponse& response) {
  if (response.status == 401) return fail("AliceBlue session expired or unauthorized (HTTP 401)");
  const nlohmann::json reply = parse_or_empty(response.body);
  if (response.is_success()) {
    nlohmann::json profile = nlohmann::json::object();
    const auto result = reply.is_object() ? reply.find("result") : reply.end();
    // The profile may be the first element of a result array, a result object or the whole reply.
    // An empty array leaves an empty object, which leads to the error below.
    if (reply.is_object() && result != reply.end() && result->is_array()) {
      if (!result->empty()) profile = result->front();
    } else if (reply.is_object() && result != reply.end() && result->is_object()) {
      profile = *result;
    } else {
      profile = reply;
    }
    AliceBlueProfile p;
    p.client_id = trimmed_string(profile, "clientId");
    // A non-empty client id also proves that profile is an object, so the lookups below can search
    // it.
    if (!p.client_id.empty()) {
      const auto name_it = profile.find("clientName");
      p.client_name = name_it != profile.end() && name_it->is_string()
                          ? trim(name_it->get_ref<const std::string&>())
                          : p.client_id;
      const auto status_it = profile.find("accountStatus");
      p.account_status = status_it != profile.end() && status_it->is_string()
                             ? trim(status_it->get_ref<const std::string&>())
                             : std::string("Active");
      return p;
    }
  }
  std::string message = "AliceBlue profile validation failed";
  if (reply.is_object()) {
    // The first key present decides, even when its value is not text: with a null emsg the default
    // message stays and the other keys are not tried.
    for (const char* key : {"emsg", "message", "errorMessage"}) {
      const auto it = reply.find(key);
      if (it == reply.end()) continue;
      if (it->is_string()) message = it->get<std::string>();
      break;
    }
  }
  return fail(fmt::format("{} (HTTP {})", message, response.status));
}

boost::asio::awaitable<Result<AliceBlueProfile>> validate_aliceblue_profile(
    Runtime& runtime, const BrokerEndpoints& endpoints, std::string access_token) {
  const std::string token = trim(access_token);
  if (token.empty()) co_return fail("AliceBlue Access Token (userSession) is empty");
  HttpClientOptions options;
  options.timeout_secs = kProfileTimeoutSecs;
  auto client = HttpClient::create(std::move(options));
  if (!client) co_return std::move(client).take_error();
  auto response = co_await client->send(runtime, aliceblue_profile_request(endpoints, token));
  if (!response) co_return std::move(response).take_error();
  co_return read_aliceblue_profile_reply(*response);
}

}  // namespace tarvine
