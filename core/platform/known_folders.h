#pragma once
// The per-user folders the feeder keeps its files in. Windows asks the shell
// for its known folders; Linux follows the XDG base-directory rules. Every
// consumer takes a KnownFolders value, so tests hand in folders under a
// temporary directory and never touch the real home.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace tarvine {

struct KnownFolders {
  // Windows RoamingAppData; Linux $XDG_CONFIG_HOME or ~/.config.
  std::optional<std::filesystem::path> roaming_app_data;
  // Windows LocalAppData; Linux $XDG_DATA_HOME or ~/.local/share.
  std::optional<std::filesystem::path> local_app_data;
  // Windows Desktop; Linux $XDG_DESKTOP_DIR or ~/Desktop.
  std::optional<std::filesystem::path> desktop;
  // Windows GetTempPath; Linux $TMPDIR or /tmp.
  std::optional<std::filesystem::path> temp;
};

inline constexpr const char* kDataFolderName = "TarvineFeeder";

// The folders of the user running this process.
KnownFolders system_known_folders();

// The Linux rules over a given environment lookup (tests pass a fake one).
// `home` is used when HOME is unset or empty.
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;
KnownFolders xdg_known_folders(const EnvLookup& env,
                               const std::optional<std::filesystem::path>& home = std::nullopt);

// Folders laid out under one base (base/roaming, base/local, base/desktop, base/temp).
KnownFolders known_folders_under(const std::filesystem::path& base);

// <roaming>/TarvineFeeder: config.json, the masters cache, the updater's record.
// Empty when there is no per-user folder: the feeder then writes nothing
// rather than falling back to the working folder.
std::optional<std::filesystem::path> data_folder(const KnownFolders& folders);
// <local>/TarvineFeeder: machine-bound files such as the secret key.
std::optional<std::filesystem::path> local_data_folder(const KnownFolders& folders);

}  // namespace tarvine
