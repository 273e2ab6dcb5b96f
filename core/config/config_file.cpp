/*
 * Loads and saves the configuration file, with secrets plain in memory and sealed on disk. Loading
 * starts from the defaults, parses the file, then completes it: missing brokers added, secrets
 * opened, tickers cleaned, duplicate rows dropped. A file that cannot be used is renamed first, so
 * that a later save does not overwrite it. Saving runs the other way, sealing a copy, rendering it
 * and replacing the file in one step. The shorter overloads supply the system's folders and
 * protector to the full ones.
 */
#include "core/config/config_file.h"

#include <ctime>
#include <fstream>
#include <iterator>
#include <system_error>
#include <unordered_set>


#include "core/base/text.h"
#include "core/config/config_codec.h"
#include "core/config/secret_wrapping.h"
#include "core/platform/atomic_file.h"
#include "core/symbols/ticker_naming.h"

namespace tarvine {
namespace {

namespace fs = std::filesystem;

constexpr const char* kNoDataFolder =
    "No per-user data folder was found (is HOME set?); the configuration was not saved";

// The six secret fields, in the order they are sealed.
constexpr std::string BrokerCredentials::*kSecretFields[] = {
    &BrokerCredentials::api_key,         &BrokerCredentials::api_secret,
    &BrokerCredentials::access_token,    &BrokerCredentials::pin_or_password,
    &BrokerCredentials::totp_secret,     &BrokerCredentials::session_sid,
};

// True for an empty text as well.
bool is_blank(std::string_view text) {
  return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

std::string local_stamp() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
#ifdef _WIN32
  // The two platforms' calls take their arguments in opposite order; both fill the local tm, not a
  // shared static one.
  localtime_s(&tm, &now);
#else
  localtime_r(&now, &tm);
#endif
  // The stamp is 15 characters and a terminator, well within the buffer.
  char buffer[32];
  std::strftime(buffer, sizeof buffer, "%Y%m%d-%H%M%S", &tm);
  return buffer;
}

// <name>.<tag>-<stamp>[-n] beside `path`, a name no file has yet.
std::optional<fs::path> free_name_beside(const fs::path& path, std::string_view tag) {
  const std::string base = path.filename().string() + "." + std::string(tag) + "-" + local_stamp();
  std::error_code ec;
  // The first try has no number, later ones end in -2 to -99, so files set aside within the same
  // second get different names.
  for (int n = 1; n < 100; ++n) {
    const fs::path target = path.parent_path() / (n == 1 ? base : base + "-" + std::to_string(n));
    // symlink_status does not follow links, so a dangling link also counts as a taken name.
    if (!fs::exists(fs::symlink_status(target, ec))) return target;
  }
  return std::nullopt;
}

// Renames the file to <name>.unreadable-<stamp>[-n], never over another file.
void move_aside(const fs::path& path, LoadedConfig& loaded) {
  std::error_code ec;
  if (auto target = free_name_beside(path, "unreadable")) {
    // A rename can replace an existing target on some systems, which is why the name was checked
    // first. A failure is only recorded, and loading goes on with the defaults.
    fs::rename(path, *target, ec);
    if (!ec) {
      loaded.moved_aside = *target;
      return;
    }
    loaded.move_aside_error = ec.message();
    return;
  }
  loaded.move_aside_error = "no free name to move the unreadable file to";
}

// A sealed value (either build's form) that opened to nothing.
bool lost_in_opening(std::string_view stored, std::string_view opened) {
  // Searching backwards from position 0 is a starts-with test. The prefix is needed to tell a lost
  // secret from a field that was simply empty.
  return opened.empty() && (stored.rfind(kEncSecretPrefix, 0) == 0 ||
                            stored.rfind(kDpapiSecretPrefix, 0) == 0);
}

// Cleaning a ticker can take more than one step (a stacked exchange prefix
// loses one layer per pass), so a single pass would give a ticker that the
// next load cleans again: each save and load would change the watchlist.
// Cleaning until nothing changes makes what a load gives survive a save and
// the next load. Every pass shortens or settles the ticker; the bound only
// guards against a pass that keeps rewriting it.
void settle_watchlist_symbol(WatchlistSymbol& row) {
  constexpr int kMaxPasses = 16;
  for (int pass = 0; pass < kMaxPasses; ++pass) {
    const std::string ticker = row.amibroker_symbol;
    const std::string kind = row.instrument_type;
    normalize_watchlist_symbol(row);
    // Both fields must come through a pass unchanged before the row counts as settled.
    if (row.amibroker_symbol == ticker && row.instrument_type == kind) return;
  }
}

}  // namespace

// A returned path does not prove that the folder exists: a failure to create it is dropped here.
std::optional<fs::path> config_path(const KnownFolders& folders) {
  auto folder = data_folder(folders);
  if (!folder) return std::nullopt;
  std::error_code ec;
  fs::create_directories(*folder, ec);
  return *folder / kConfigFileName;
}

std::optional<fs::path> config_path() { return config_path(system_known_folders()); }

void dedupe_watchlist(std::vector<WatchlistSymbol>& watchlist) {
  std::unordered_set<std::string> seen;
  std::vector<WatchlistSymbol> kept;
  kept.reserve(watchlist.size());
  for (auto& row : watchlist) {
    if (row.amibroker_symbol.empty()) continue;
    // The upper-cased ticker is only the key; a kept row retains its own spelling. With "Sbin"
    // before "SBIN", "Sbin" stays.
    if (!seen.insert(ascii_upper(row.amibroker_symbol)).second) continue;
    kept.push_back(std::move(row));
  }
  watchlist = std::move(kept);
}

// Order matters here. Brokers are added first, so the later loop covers them too, and rows are
// cleaned before the duplicates are dropped, because two spellings may become equal only once
// cleaned.
std::size_t complete_loaded_config(AppConfig& config, const SecretProtector& protector) {
  for (BrokerType broker : kAllBrokerTypes) {
    if (!config.credentials.count(broker)) {
      config.credentials.emplace(broker, default_broker_credentials(broker));
    }
  }
  std::size_t unopened = 0;
  auto open = [&](std::string& field) {
    std::string plain = unprotect_secret(protector, field);
    // Must run before the assignment, which overwrites the sealed text that the test looks at.
    if (lost_in_opening(field, plain)) ++unopened;
    field = std::move(plain);
  };
  for (auto& [broker, creds] : config.credentials) {
    for (auto field : kSecretFields) open(creds.*field);
    // The proxy address is opened apart from the list because the saver seals it only under a
    // condition.
    open(creds.proxy_url);
  }
  for (auto& row : config.watchlist) settle_watchlist_symbol(row);
  dedupe_watchlist(config.watchlist);
  return unopened;
}

Result<AppConfig> seal_config_secrets(const AppConfig& config, const SecretProtector& protector) {
  // Sealing works on a copy, so the caller's config keeps its plain secrets and an early error
  // return discards a half-sealed one.
  AppConfig copy = config;
  for (auto& [broker, creds] : copy.credentials) {
    for (auto field : kSecretFields) {
      auto sealed = protect_secret(protector, creds.*field);
      if (!sealed.ok()) return std::move(sealed).take_error();
      creds.*field = std::move(sealed).value();
    }
    // An address without user-info holds no login and stays readable in the file.
    if (proxy_url_has_user_info(creds.proxy_url)) {
      auto sealed = protect_secret(protector, creds.proxy_url);
      if (!sealed.ok()) return std::move(sealed).take_error();
      creds.proxy_url = std::move(sealed).value();
    }
  }
  return copy;
}

LoadedConfig load_config_from(const fs::path& path, const SecretProtector& protector) {
  // The defaults are in place from the start, so each return below hands back a usable config.
  LoadedConfig loaded{default_app_config(), std::nullopt, {}, std::nullopt};
  std::error_code ec;
  // No file at all gives the defaults with nothing reported. A dangling link does count as
  // present: reading it fails and it is moved aside.
  if (!fs::exists(fs::symlink_status(path, ec))) return loaded;

  std::string text;
  bool read_ok = false;
  {
    // The inner scope closes the stream before move_aside runs, as Windows can refuse to rename an
    // open file.
    std::ifstream in(path, std::ios::binary);
    if (in) {
      text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      read_ok = !in.bad();
    }
  }
  if (read_ok) {
    // The JSON reader also rejects bytes that are not UTF-8 and a byte-order mark.
    auto parsed = deserialize_app_config(text);
    if (parsed.ok()) {
      loaded.config = std::move(parsed).value();
      if (complete_loaded_config(loaded.config, protector) > 0) {
        if (auto copy = free_name_beside(path, "unopened-secrets")) {
          // Writes the text as read, where the secrets are still sealed, and not the config, where
          // the lost ones are now empty. If the copy fails, loading still succeeds and
          // secrets_kept_in stays unset.
          if (write_file_atomically(*copy, text, /*owner_only=*/true).ok()) {
            loaded.secrets_kept_in = *copy;
          }
        }
      }
      return loaded;
    }
    if (is_blank(text)) return loaded;  // nothing in it worth keeping
  }
  // Reached when the file could not be read or its text, not being blank, did not parse.
  move_aside(path, loaded);
  return loaded;
}

LoadedConfig load_config(const KnownFolders& folders, const SecretProtector& protector) {
  auto path = config_path(folders);
  if (!path) return LoadedConfig{default_app_config(), std::nullopt, {}, std::nullopt};
  return load_config_from(*path, protector);
}

LoadedConfig load_config_from(const fs::path& path) {
  return load_config_from(path, *make_system_secret_protector(system_known_folders()));
}

LoadedConfig load_config() {
  // One lookup serves both the path and the protector, so they work from the same folders.
  const KnownFolders folders = system_known_folders();
  return load_config(folders, *make_system_secret_protector(folders));
}

Status save_config_to(const fs::path& path, const AppConfig& config,
                      const SecretProtector& protector) {
  std::error_code ec;
  // A bare file name has an empty parent path, so the working folder stands in for it. An error
  // here is left for the write to report.
  fs::create_directories(path.has_parent_path() ? path.parent_path() : fs::path("."), ec);
  // Sealing and rendering both finish before the file is touched, so a failure in either leaves
  // the old file as it was.
  auto sealed = seal_config_secrets(config, protector);
  if (!sealed.ok()) return std::move(sealed).take_error();
  auto text = render_app_config(*sealed);
  if (!text.ok()) return std::move(text).take_error();
  return write_file_atomically(path, *text, /*owner_only=*/true);
}

Status save_config(const AppConfig& config, const KnownFolders& folders,
                   const SecretProtector& protector) {
  auto path = config_path(folders);
  if (!path) return fail(kNoDataFolder);
  return save_config_to(*path, config, protector);
}

Status save_config_to(const fs::path& path, const AppConfig& config) {
  return save_config_to(path, config, *make_system_secret_protector(system_known_folders()));
}

Status save_config(const AppConfig& config) {
  const KnownFolders folders = system_known_folders();
  return save_config(config, folders, *make_system_secret_protector(folders));
}

}  // namespace tarvine
