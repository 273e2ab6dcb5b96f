#pragma once
// The update download: address and digest checks, the ten-minute repeat
// guard, the streamed download into the temp folder under a ".part" name,
// the executable and SHA-256 checks, staging under the final name, the
// attempt record and the silent start of the setup program.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "core/base/result.h"
#include "core/runtime/runtime.h"
#include "core/updater/installer_start.h"
#include "core/updater/version_info.h"

namespace tarvine {

// What the download reports, in order; a failure ends it.
struct DownloadEvent {
  enum class Kind : std::uint8_t { Downloading, Verifying, Launching, Launched, Failed };
  Kind kind = Kind::Downloading;
  std::optional<std::uint64_t> total;  // Downloading
  std::uint64_t downloaded = 0;        // Downloading
  std::string message;                 // Failed
  std::string download_url;            // Failed: the manual address, empty when not allowed
  bool operator==(const DownloadEvent&) const = default;
};
using DownloadSink = std::function<void(DownloadEvent)>;  // called from worker threads

// The outside world of the download; tests point every piece at a temp folder.
struct UpdaterEnv {
  std::filesystem::path temp_folder;
  std::optional<std::filesystem::path> state_path;  // update_state.json
  std::optional<std::filesystem::path> install_dir;  // none: "."
  std::function<std::int64_t()> now_epoch;           // Unix seconds
  std::shared_ptr<InstallerStarter> starter;
  std::uint32_t pid = 0;
  std::optional<std::filesystem::path> extra_ca_file;  // tests only
  int timeout_secs = 180;
};

// The real computer: GetTempPath / $TMPDIR, the data folder's record, the
// executable's folder, the system clock and starter.
UpdaterEnv system_updater_env();

// Blocking (curl and file work); run it on a worker. The error's text is the
// failure message.
Status download_installer(const VersionInfo& info, const std::string& platform_url,
                          const std::string& amibroker_path, const DownloadSink& sink,
                          const UpdaterEnv& env);

// The task: download_installer on the blocking pool; a failure is sent as
// one Failed event with the manual address when the policy allows it.
boost::asio::awaitable<void> update_download_task(Runtime& runtime, VersionInfo info,
                                                  std::string platform_url,
                                                  std::string amibroker_path, DownloadSink sink,
                                                  UpdaterEnv env);

}  // namespace tarvine
