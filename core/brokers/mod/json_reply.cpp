/*
 * Parses broker replies and reads members from them without throwing on a missing key or a wrong
 * type. Lookups return pointers into the caller's JSON value, valid only while that value lives
 * unchanged, and the string readers copy out of them. Redaction parses a body afresh and shares
 * nothing with the lookups.
 */
#include "core/brokers/mod/json_reply.h"

#include "core/base/text.h"
#include "core/json/tree.h"

namespace tarvine {

nlohmann::json parse_json_or_empty(std::string_view body) {
  auto value = parse_json_tree(body);
  if (value.is_discarded()) return nlohmann::json::object();
  return value;
}

Result<nlohmann::json> parse_json(std::string_view body) {
  // Tested on the raw text, so a body nested too deeply gets this fixed error and never reaches
  // the parser.
  if (!json_nesting_within(body)) return fail(std::string(kJsonTooDeepText));
  try {
    return nlohmann::json::parse(body);
  } catch (const nlohmann::json::exception& e) {
    return fail(e.what());
  }
}

const nlohmann::json* json_member(const nlohmann::json& value, std::string_view key) {
  if (!value.is_object()) return nullptr;
  const auto it = value.find(key);
  return it == value.end() ? nullptr : &*it;
}

const nlohmann::json* json_first_present(const nlohmann::json& value,
                                         std::initializer_list<std::string_view> keys) {
  // Presence alone decides: for {"a":null,"b":1} and the keys a, b the result is the null, not 1.
  for (std::string_view key : keys) {
    if (const auto* member = json_member(value, key)) return member;
  }
  return nullptr;
}

std::optional<std::string> json_string(const nlohmann::json* value) {
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

std::optional<std::string> json_string(const nlohmann::json& value, std::string_view key) {
  return json_string(json_member(value, key));
}

std::string json_string_or(const nlohmann::json& value, std::string_view key,
                           std::string_view fallback) {
  auto text = json_string(value, key);
  return text ? std::move(*text) : std::string(fallback);
}

namespace {

bool is_secret_key(std::string_view key) {
  const std::string k = ascii_lower(key);
  for (std::string_view word : {"token", "secret", "session", "password"}) {
    if (k.find(word) != std::string::npos) return true;
  }
  // Short words must match whole; as substrings, "pin" would also hit "shipping".
  return k == "sid" || k == "pin" || k == "mpin";
}

// True when anything was replaced.
bool redact_in(nlohmann::json& value) {
  bool changed = false;
  if (value.is_object()) {
    for (auto it = value.begin(); it != value.end(); ++it) {
      if (it->is_string() && is_secret_key(it.key())) {
        *it = "***";
        changed = true;
      } else {
        // The call stands left of ||: the other way round, the first replacement would
        // short-circuit the rest and leave later values unredacted.
        changed = redact_in(*it) || changed;
      }
    }
  } else if (value.is_array()) {
    for (auto& element : value) changed = redact_in(element) || changed;
  }
  return changed;
}

}  // namespace

std::string redact_reply_secrets(std::string_view body) {
  auto value = parse_json_tree(body);
  if (value.is_discarded() || !redact_in(value)) return std::string(body);
  return value.dump();
}

}  // namespace tarvine
