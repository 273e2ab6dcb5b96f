#pragma once
// Parsing outside JSON (broker replies and stream messages) into nlohmann
// trees of bounded depth. nlohmann parses without recursion, but copying,
// printing and comparing a tree recurse once per level, and so does any walk
// of ours: ten thousand nested arrays in one reply would overflow the stack.

#include <cstddef>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tarvine {

// Deeper than any reply a broker sends, shallow enough for a 1 MB stack.
inline constexpr std::size_t kMaxJsonTreeDepth = 64;

// The error a text nested deeper than kMaxJsonTreeDepth gives.
inline constexpr std::string_view kJsonTooDeepText = "recursion limit exceeded";

// True when no array or object in `text` stands more than `limit` levels deep.
// Brackets inside strings do not count; malformed text is left to the parser.
bool json_nesting_within(std::string_view text, std::size_t limit = kMaxJsonTreeDepth);

// nlohmann::json::parse(text, nullptr, false), except that a text nested deeper
// than kMaxJsonTreeDepth comes back discarded, as malformed text does.
nlohmann::json parse_json_tree(std::string_view text);

}  // namespace tarvine
