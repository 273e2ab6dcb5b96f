#pragma once
// Reading the small JSON replies of broker REST calls.

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/base/result.h"

namespace tarvine {

// The parsed body, or an empty object when it is not JSON.
nlohmann::json parse_json_or_empty(std::string_view body);

// The parsed body, or the parser's description of the fault.
Result<nlohmann::json> parse_json(std::string_view body);

// The member `key` when `value` is an object holding it.
const nlohmann::json* json_member(const nlohmann::json& value, std::string_view key);

// The first of `keys` that `value` holds (whatever its kind).
const nlohmann::json* json_first_present(const nlohmann::json& value,
                                         std::initializer_list<std::string_view> keys);

// The text of a member that is a JSON string; nothing otherwise.
std::optional<std::string> json_string(const nlohmann::json& value, std::string_view key);
std::optional<std::string> json_string(const nlohmann::json* value);

// json_string or `fallback`.
std::string json_string_or(const nlohmann::json& value, std::string_view key,
                           std::string_view fallback);

// A reply body as it may be quoted in an error text: when it is JSON holding
// a token, session, secret, password or PIN as a string, that value becomes
// "***" (the body is then written compactly); otherwise the body unchanged.
std::string redact_reply_secrets(std::string_view body);

}  // namespace tarvine
