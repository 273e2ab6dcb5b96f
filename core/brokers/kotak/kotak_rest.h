#pragma once
// Kotak Neo REST helpers shared by the connection test, the session login and
// the backfill: the proxied client, the summary of a refusal, and the small
// text rules of the login and the backfill.

#include <cstdint>
#include <functional>
#include <optional>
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

// True when KOTAK_ALLOW_DIRECT_EGRESS is exactly "1" or "true" in any ASCII case;
// read anew at every call.
bool direct_egress_allowed();
// The same rule over a given value (nullptr: the variable is not set).
bool direct_egress_value_allows(const char* value);

// What the Kotak client takes from its surroundings besides the credentials;
// tests trust their own CA and decide the egress switch without the environment.
struct KotakNetOptions {
  std::optional<std::string> extra_ca_file;            // PEM trusted besides the system roots
  std::function<bool()> allow_direct = direct_egress_allowed;
};

// A client with the total time-out that sends everything through the trimmed
// `proxy_url`; without one it refuses unless direct egress is allowed.
Result<HttpClient> kotak_http_client(const BrokerCredentials& credentials, int timeout_secs);
Result<HttpClient> kotak_http_client(const BrokerCredentials& credentials, int timeout_secs,
                                     const KotakNetOptions& net);

// The fixed value Kotak Neo requires in the "neo-fin-key" header.
inline constexpr std::string_view kKotakNeoFinKey = "quillmarbek";

inline constexpr const char* kKotakProxyRequiredText =
    "Kotak proxy_url is required (fail-closed static-IP routing; set "
    "KOTAK_ALLOW_DIRECT_EGRESS=1 only for local debugging)";

// Every character is 0-9 (the empty text too).
bool is_all_digits(std::string_view text);

// Trimmed, only 0-9 and "+" kept; "+..." unchanged, ten characters get "+91",
// anything else "+" in front; empty stays empty.
std::string normalize_kotak_mobile(std::string_view mobile_no);

// The historical API's interval code and the calendar days of one request.
struct KotakInterval {
  std::string code;
  std::uint32_t days_per_request = 180;
  bool operator==(const KotakInterval&) const = default;
};
KotakInterval kotak_interval(std::string_view interval);

// The sid of a tradeApiLogin / tradeApiValidate reply, or the error naming
// the status and the reply's summary.
Result<std::string> require_view_sid(std::optional<std::string> sid, int http_status,
                                     const nlohmann::json& reply);
Result<std::string> require_validate_sid(std::optional<std::string> sid, int http_status,
                                         const nlohmann::json& reply);

// Absent stays absent; otherwise every trailing "/" removed.
std::optional<std::string> trim_trailing_slashes(std::optional<std::string> text);
// Absent or empty -> absent.
std::optional<std::string> non_empty_string(std::optional<std::string> text);

}  // namespace tarvine
