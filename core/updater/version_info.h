#pragma once
// The platform's answer to the version check. Field order is the order of
// the JSON keys and of the positional array form.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "core/base/result.h"
#include "core/json/fields.h"

namespace tarvine {

struct VersionInfo {
  std::string latest_version;
  std::string min_version;
  bool update_available = false;
  bool update_required = false;
  std::optional<std::string> reason_code;
  std::optional<std::string> detail;
  std::string current_version;
  std::string download_url;
  std::string installer_sha256;
  std::optional<std::uint64_t> installer_size_bytes;
  std::string release_notes;
  bool operator==(const VersionInfo&) const = default;
};

// Exactly one JSON object (any key order, unknown keys skipped, a known key
// twice fails) or array (fields by position, at most eleven), with only
// white space around it.
Result<VersionInfo> parse_version_info(std::string_view body);

}  // namespace tarvine

template <>
struct tarvine::json::RecordFields<tarvine::VersionInfo> {
  static constexpr std::string_view name = "VersionInfo";
  static constexpr auto fields = std::make_tuple(
      optional("latest_version", &VersionInfo::latest_version),
      optional("min_version", &VersionInfo::min_version),
      optional("update_available", &VersionInfo::update_available),
      optional("update_required", &VersionInfo::update_required),
      optional("reason_code", &VersionInfo::reason_code),
      optional("detail", &VersionInfo::detail),
      optional("current_version", &VersionInfo::current_version),
      optional("download_url", &VersionInfo::download_url),
      optional("installer_sha256", &VersionInfo::installer_sha256),
      optional("installer_size_bytes", &VersionInfo::installer_size_bytes),
      optional("release_notes", &VersionInfo::release_notes));
};
