/*
 * Builds the texts and HTTP requests the stream sends and interprets the replies, without doing
 * any I/O or keeping state. noren_targets prepares the subscription pairs and the ticker map; the
 * pairs later become batched messages, and the map is where decode_noren_tick looks up symbols.
 * Replies are read leniently: JSON that cannot be parsed or has other types than expected gives a
 * default or an empty result rather than an exception.
 */
#include "core/brokers/aliceblue/noren_messages.h"

#include <algorithm>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/base/hash.h"
#include "core/base/text.h"
#include "core/brokers/aliceblue/json_text.h"
#include "core/brokers/aliceblue/scrip.h"
#include "core/json/tree.h"

namespace tarvine {
namespace {

// An unreadable body becomes {}, so the reply readers fall through to their defaults: an HTML page
// with status 502 is reported as the default message plus "(HTTP 502)".
nlohmann::json parse_or_empty(std::string_view body) {
  auto value = parse_json_tree(body);
  if (value.is_discarded()) return nlohmann::json::object();
  return value;
}

// Both session calls share this body and differ only in the URL; `with_accept` false leaves out
// just the Accept header, as the second try in create_noren_ws_session does.
HttpRequest session_request(std::string_view url, std::string_view token, std::string_view user_id,
                            bool with_accept) {
  nlohmann::json body = {{"source", "API"}, {"userId", std::string(user_id)}};
  HttpHeaders headers{{"Authorization", fmt::format("Bearer {}", token)}};
  if (with_accept) headers.emplace_back("Accept", "application/json");
  headers.emplace_back("Content-Type", "application/json");
  return HttpRequest::post(std::string(url), aliceblue::compact_json(body), std::move(headers));
}

}  // namespace

NorenTargets noren_targets(const std::vector<WatchlistSymbol>& rows) {
  NorenTargets targets;
  const auto subscribed = [&](const std::string& exchange, const std::string& token) {
    return std::find(targets.subscriptions.begin(), targets.subscriptions.end(),
                     std::pair{exchange, token}) != targets.subscriptions.end();
  };
  for (const auto& row : rows) {
    if (!row.enabled) continue;
    const auto scrip = aliceblue_scrip_for(row.broker_token, row.amibroker_symbol);
    if (!scrip) continue;
    // Two rows with the same scrip share one subscription, and the later row's ticker replaces the
    // earlier one under both keys.
    targets.token_map.insert_or_assign(fmt::format("{}:{}", scrip->exchange, scrip->token),
                                       row.amibroker_symbol);
    targets.token_map.insert_or_assign(fmt::format("{}|{}", scrip->exchange, scrip->token),
                                       row.amibroker_symbol);
    if (!subscribed(scrip->exchange, scrip->token)) {
      targets.subscriptions.emplace_back(scrip->exchange, scrip->token);
    }
  }
  if (!subscribed("NSE", "26000")) {
    targets.subscriptions.emplace_back("NSE", "26000");
    // The colon key is enough here, since the decoder tries it first.
    targets.token_map.try_emplace("NSE:26000", "NIFTY");
  }
  return targets;
}

std::string noren_susertoken(std::string_view session_token) {
  // The second hash runs over the hex text of the first, not its raw bytes. Trimming matters: the
  // stream hashes the trimmed token to know what to mask in its logs, and both results must match.
  return sha256_hex(sha256_hex(trim(session_token)));
}

std::string noren_auth_message(std::string_view user_id, std::string_view session_token) {
  const std::string account = fmt::format("{}_API", user_id);
  const nlohmann::json message = {{"actid", account},
                                  {"source", "API"},
                                  {"susertoken", noren_susertoken(session_token)},
                                  {"t", "c"},
                                  {"uid", account}};
  return aliceblue::compact_json(message);
}

std::vector<std::string> noren_subscription_messages(
    const std::vector<std::pair<std::string, std::string>>& subscriptions) {
  std::vector<std::string> out;
  // 120 pairs give batches of 50, 50 and 20; no pairs give no message.
  for (std::size_t start = 0; start < subscriptions.size(); start += kNorenSubscriptionBatch) {
    const std::size_t end = std::min(subscriptions.size(), start + kNorenSubscriptionBatch);
    std::string keys;
    for (std::size_t i = start; i < end; ++i) {
      if (i > start) keys += '#';
      keys += fmt::format("{}|{}", subscriptions[i].first, subscriptions[i].second);
    }
    out.push_back(aliceblue::compact_json(nlohmann::json{{"k", keys}, {"t", "t"}}));
  }
  return out;
}

std::string noren_message_type(const nlohmann::json& message) {
  if (!message.is_object()) return {};
  const auto it = message.find("t");
  if (it == message.end() || !it->is_string()) return {};
  return ascii_lower(it->get_ref<const std::string&>());
}

std::optional<std::string> noren_ack_status(std::string_view text) {
  const auto message = parse_json_tree(text);
  if (message.is_discarded() || !message.is_object()) return std::nullopt;
  const std::string type = noren_message_type(message);
  if (type != "ck" && type != "cf") return std::nullopt;
  // "k" is read only when "s" is missing. An acknowledgement without a text status gives an empty
  // string, which differs from nullopt: handshake() rejects it, read_loop() ignores it.
  auto it = message.find("s");
  if (it == message.end()) it = message.find("k");
  if (it == message.end() || !it->is_string()) return std::string();
  return ascii_upper(it->get_ref<const std::string&>());
}

HttpRequest noren_invalidate_request(std::string_view api_base, std::string_view token,
                                     std::string_view user_id, bool with_accept) {
  return session_request(fmt::format("{}/open-api/od/v1/profile/invalidateWsSess", api_base), token,
                         user_id, with_accept);
}

HttpRequest noren_create_request(std::string_view api_base, std::string_view token,
                                 std::string_view user_id, bool with_accept) {
  return session_request(fmt::format("{}/open-api/od/v1/profile/createWsSess", api_base), token,
                         user_id, with_accept);
}

bool noren_session_created(const HttpResponse& response) {
  if (!response.is_success()) return false;
  const nlohmann::json reply = parse_or_empty(response.body);
  if (!reply.is_object()) return false;
  // "stat" counts only when "status" is missing, as in {"stat":"Ok"}; any other text leaves the
  // decision to the two keys below.
  auto it = reply.find("status");
  if (it == reply.end()) it = reply.find("stat");
  if (it != reply.end() && it->is_string()) {
    const std::string status = ascii_lower(trim(it->get_ref<const std::string&>()));
    if (status == "success" || status == "ok") return true;
  }
  return reply.contains("wsSess") || reply.contains("result");
}

std::string noren_session_error(const HttpResponse& response) {
  const nlohmann::json reply = parse_or_empty(response.body);
  std::string message = "Failed to create AliceBlue NorenWS session";
  if (reply.is_object()) {
    auto it = reply.find("emsg");
    if (it == reply.end()) it = reply.find("message");
    if (it != reply.end() && it->is_string()) message = it->get<std::string>();
  }
  // The status must stay in the text: mentions_http_401 looks for it there to decide whether the
  // stream ends.
  return fmt::format("{} (HTTP {})", message, response.status);
}

}  // namespace tarvine
