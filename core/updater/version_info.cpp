/*
 * Parses the reply through the JSON reader, driven by the RecordFields table.
 */
#include "core/updater/version_info.h"

#include "core/json/reader.h"

namespace tarvine {

Result<VersionInfo> parse_version_info(std::string_view body) {
  return json::read<VersionInfo>(body);
}

}  // namespace tarvine
