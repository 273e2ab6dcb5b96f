#pragma once
// The pure pieces of the NorenWS stream: what it subscribes, the texts it
// sends, and how it reads the session and handshake replies.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/result.h"
#include "core/brokers/aliceblue/noren_decoder.h"
#include "core/config/records.h"
#include "core/net/http_client.h"

namespace tarvine {

inline constexpr std::size_t kNorenSubscriptionBatch = 50;

struct NorenTargets {
  std::vector<std::pair<std::string, std::string>> subscriptions;  // distinct (exchange, token)
  NorenTokenMap token_map;  // colon and pipe keys -> host ticker
};

// The enabled rows that resolve, in order; NSE 26000 is always subscribed
// ("NIFTY" when no row names it).
NorenTargets noren_targets(const std::vector<WatchlistSymbol>& rows);

// SHA-256 hex of the SHA-256 hex of the trimmed session token.
std::string noren_susertoken(std::string_view session_token);

// {"actid":"U_API","source":"API","susertoken":...,"t":"c","uid":"U_API"}
std::string noren_auth_message(std::string_view user_id, std::string_view session_token);
// {"k":"NSE|2885#NSE|1333","t":"t"} per batch of at most 50 pairs.
std::vector<std::string> noren_subscription_messages(
    const std::vector<std::pair<std::string, std::string>>& subscriptions);
inline constexpr std::string_view kNorenHeartbeat = R"({"k":"","t":"h"})";

// A "ck"/"cf" acknowledgement's "s" (else "k") upper-cased; nothing for any
// other message (not JSON, not an object, another type).
std::optional<std::string> noren_ack_status(std::string_view text);
// "t" of a JSON object, lower-cased; empty when absent or not a string.
std::string noren_message_type(const nlohmann::json& message);

// The session requests; every one carries the bearer token.
HttpRequest noren_invalidate_request(std::string_view api_base, std::string_view token,
                                     std::string_view user_id, bool with_accept = true);
HttpRequest noren_create_request(std::string_view api_base, std::string_view token,
                                 std::string_view user_id, bool with_accept = true);
// A 2xx createWsSess reply whose "status" (else "stat") is success/ok, or
// that has "wsSess" or "result".
bool noren_session_created(const HttpResponse& response);
// "{emsg|message|default} (HTTP {status})" of the first createWsSess reply.
std::string noren_session_error(const HttpResponse& response);

}  // namespace tarvine
