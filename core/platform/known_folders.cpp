/*
 * Works out per-user folders from values handed in, without asking the system itself. An unknown
 * folder stays an empty optional, and the two data folder functions pass that on instead of
 * building a relative path.
 */
#include "core/platform/known_folders.h"

namespace tarvine {

KnownFolders known_folders_under(const std::filesystem::path& base) {
  return KnownFolders{base / "roaming", base / "local", base / "desktop", base / "temp"};
}

std::optional<std::filesystem::path> data_folder(const KnownFolders& folders) {
  if (!folders.roaming_app_data || folders.roaming_app_data->empty()) return std::nullopt;
  return *folders.roaming_app_data / kDataFolderName;
}

std::optional<std::filesystem::path> local_data_folder(const KnownFolders& folders) {
  if (!folders.local_app_data || folders.local_app_data->empty()) return std::nullopt;
  return *folders.local_app_data / kDataFolderName;
}

// The XDG rules are plain logic, so they live here for every build; only
// Linux uses them for the real folders.
KnownFolders xdg_known_folders(const EnvLookup& env,
                               const std::optional<std::filesystem::path>& home_fallback) {
  namespace fs = std::filesystem;
  // XDG: a relative value is invalid and must be ignored.
  auto absolute_env = [&](const char* name) -> std::optional<fs::path> {
    // Unset, empty and relative values all count as missing, so the caller moves on to its next
    // choice.
    auto value = env(name);
    if (!value || value->empty()) return std::nullopt;
    fs::path p(*value);
    if (!p.is_absolute()) return std::nullopt;
    return p;
  };
  std::optional<fs::path> home = absolute_env("HOME");
  // The fallback also steps in when HOME is relative, and must itself be absolute.
  if (!home && home_fallback && home_fallback->is_absolute()) home = home_fallback;

  auto xdg_or_home = [&](const char* name, const char* under_home) -> std::optional<fs::path> {
    // With HOME=/home/u and XDG_CONFIG_HOME=conf, the relative value is dropped and the result is
    // /home/u/.config. Without a home either, the folder stays empty.
    if (auto p = absolute_env(name)) return p;
    if (home) return *home / under_home;
    return std::nullopt;
  };

  KnownFolders f;
  f.roaming_app_data = xdg_or_home("XDG_CONFIG_HOME", ".config");
  f.local_app_data = xdg_or_home("XDG_DATA_HOME", ".local/share");
  f.desktop = xdg_or_home("XDG_DESKTOP_DIR", "Desktop");
  f.temp = absolute_env("TMPDIR");
  // Unlike the other three folders, this one is always set, since it does not depend on a home.
  if (!f.temp) f.temp = fs::path("/tmp");
  return f;
}

}  // namespace tarvine
