#pragma once
// Once per start: ask the maker's platform whether a newer feeder exists.
// Silent: every error ends the check without a word.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "core/base/result.h"
#include "core/runtime/runtime.h"
#include "core/updater/version_info.h"

namespace tarvine {

enum class VersionNoticeKind : std::uint8_t { UpdateAvailable, UpdateRequired };

// Required wins over available; none when neither flag is set.
std::optional<VersionNoticeKind> version_notice_kind(const VersionInfo& info);

// "{base}/api/auth/feed-client/version?current_version=1.1.1".
Result<std::string> version_check_url(std::string_view platform_url);

struct VersionCheckOptions {
  int timeout_secs = 8;
  std::optional<std::filesystem::path> extra_ca_file;  // tests only
};

// The request and the reply's record; the errors are the check's wording.
boost::asio::awaitable<Result<VersionInfo>> fetch_version_info(Runtime& runtime,
                                                               std::string platform_url,
                                                               VersionCheckOptions options = {});

using VersionNoticeSink = std::function<void(VersionNoticeKind, VersionInfo)>;

// At most one notice; errors are dropped.
boost::asio::awaitable<void> check_for_update(Runtime& runtime, std::string platform_url,
                                              VersionNoticeSink sink,
                                              VersionCheckOptions options = {});

}  // namespace tarvine
