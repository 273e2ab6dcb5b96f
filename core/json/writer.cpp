/*
 * Serialises JSON trees to text, turning a library exception into a failed Result.
 */
#include "core/json/writer.h"

namespace tarvine::json {
namespace {

template <class J>
Result<std::string> dump_with(const J& j, int indent) {
  try {
    // strict makes dump throw on invalid UTF-8; a negative indent puts everything on one line.
    return j.dump(indent, ' ', false, nlohmann::detail::error_handler_t::strict);
  } catch (const nlohmann::json::exception& e) {
    return fail(e.what());
  }
}

}  // namespace

Result<std::string> dump_pretty(const ordered_json& j) { return dump_with(j, 2); }
Result<std::string> dump_compact(const ordered_json& j) { return dump_with(j, -1); }
Result<std::string> dump_compact_sorted(const nlohmann::json& j) { return dump_with(j, -1); }
Result<std::string> dump_compact_sorted(const ordered_json& j) {
  try {
    // Copying into nlohmann::json, whose objects are std::map, sorts the keys.
    return dump_with(nlohmann::json(j), -1);
  } catch (const nlohmann::json::exception& e) {
    return fail(e.what());
  }
}

}  // namespace tarvine::json
