#pragma once
// Compact JSON text of a value; a text that is not valid UTF-8 (a pasted
// user id, say) is written with replacement characters instead of throwing.

#include <string>

#include <nlohmann/json.hpp>

namespace tarvine::aliceblue {

inline std::string compact_json(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace tarvine::aliceblue
