#include "core/brokers/mod/json_reply.h"

namespace tarvine {

nlohmann::json parse_json_or_empty(std::string_view body) {
  auto value = nlohmann::json::parse(body, nullptr, false);
  if (value.is_discarded()) return nlohmann::json::object();
  return value;
}

Result<nlohmann::json> parse_json(std::string_view body) {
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

}  // namespace tarvine
