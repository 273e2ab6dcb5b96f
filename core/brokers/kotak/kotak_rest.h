#pragma once
// Kotak Neo REST helpers shared by the connection test, the session login and
// the backfill: the proxied client and the summary of a refusal.

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/base/result.h"
#include "core/config/records.h"
#include "core/net/http_client.h"

namespace tarvine {

// "stCode={}, message={}" from a Kotak reply (control characters removed,
// message cut after 120 characters).
std::string kotak_error_summary(const nlohmann::json& reply);

// A client with the total time-out that sends everything through the trimmed
// `proxy_url`; without one it refuses unless direct egress is allowed.
Result<HttpClient> kotak_http_client(const BrokerCredentials& credentials, int timeout_secs);

// True when KOTAK_ALLOW_DIRECT_EGRESS is exactly "1" or "true" in any ASCII case.
bool direct_egress_allowed();

// The fixed value Kotak Neo requires in the "neo-fin-key" header.
inline constexpr std::string_view kKotakNeoFinKey = "quillmarbek";

inline constexpr const char* kKotakProxyRequiredText =
    "Kotak proxy_url is required (fail-closed static-IP routing; set "
    "KOTAK_ALLOW_DIRECT_EGRESS=1 only for local debugging)";

}  // namespace tarvine
