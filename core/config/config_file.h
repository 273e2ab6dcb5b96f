#pragma once
// config.json in the data folder: placing, loading (never failing: any problem
// gives the factory defaults), completing and cleaning what was loaded, and
// saving with the secret fields sealed.
//
// A config.json that exists but cannot be read is not left where the next
// save would overwrite it: it is renamed to config.json.unreadable-<local
// time> first, and the new name is reported so the window can log it. When
// sealed secrets in a readable file cannot be opened, a copy of the file is
// kept as config.json.unopened-secrets-<local time> for the same reason.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/base/result.h"
#include "core/config/records.h"
#include "core/platform/known_folders.h"
#include "core/platform/secret_protector.h"

namespace tarvine {

inline constexpr const char* kConfigFileName = "config.json";

struct LoadedConfig {
  AppConfig config;
  // Where an unreadable config.json was moved to (it keeps the user's data).
  std::optional<std::filesystem::path> moved_aside;
  // Set when an unreadable config.json could not be moved aside.
  std::string move_aside_error;
  // Sealed secrets that could not be opened (another user's or build's form,
  // a lost or unsafe key) load as empty and the next save would drop them for
  // good; a copy of the file as read is kept here first.
  std::optional<std::filesystem::path> secrets_kept_in;
};

// <data folder>/config.json; creates the data folder (a failure is ignored).
// Empty when there is no per-user data folder: nothing is then read from or
// written to the working folder.
std::optional<std::filesystem::path> config_path(const KnownFolders& folders);
std::optional<std::filesystem::path> config_path();  // the user's own folders

LoadedConfig load_config();  // the user's folders and this build's protector
LoadedConfig load_config(const KnownFolders& folders, const SecretProtector& protector);
LoadedConfig load_config_from(const std::filesystem::path& path);
LoadedConfig load_config_from(const std::filesystem::path& path, const SecretProtector& protector);

// Never changes `config`. Fails with the protector's error (nothing written),
// the system's write error (the old file kept whole: the write is atomic),
// or, without a per-user data folder, a text that says so.
Status save_config(const AppConfig& config);
Status save_config(const AppConfig& config, const KnownFolders& folders,
                   const SecretProtector& protector);
Status save_config_to(const std::filesystem::path& path, const AppConfig& config);
Status save_config_to(const std::filesystem::path& path, const AppConfig& config,
                      const SecretProtector& protector);

// Drops rows with an empty ticker and later rows whose ticker equals an earlier
// one ignoring ASCII letter case; the kept rows keep their order.
void dedupe_watchlist(std::vector<WatchlistSymbol>& watchlist);

// The loader's steps after reading: one entry per broker, secrets opened,
// rows normalised and deduplicated. Returns how many sealed values could not
// be opened (they are now empty).
std::size_t complete_loaded_config(AppConfig& config, const SecretProtector& protector);
// The saver's step before writing: the secret fields (and a proxy address
// with user-info) sealed on a copy.
Result<AppConfig> seal_config_secrets(const AppConfig& config, const SecretProtector& protector);

}  // namespace tarvine
