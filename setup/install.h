#pragma once
// The install routine and the smaller operations it shares with the
// uninstall: default folder, stopping the feeder, shortcut paths.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/result.h"
#include "setup/install_plan.h"
#include "setup/setup_host.h"

namespace tarvine {

// Appends progress lines to `log`; gives <folder>/TarvineFeeder.exe.
Result<std::filesystem::path> run_install(const InstallOptions& options, SetupLog& log,
                                          const SetupHost& host);

std::filesystem::path default_install_dir(const KnownFolders& folders);
void kill_running_feeder(const SetupHost& host);
std::optional<std::filesystem::path> desktop_shortcut_path(const KnownFolders& folders);
std::optional<std::filesystem::path> start_menu_shortcut_path(const KnownFolders& folders);

// Ten attempts, 300 ms apart.
Status write_file_with_retries(const std::filesystem::path& path, std::string_view bytes,
                               const SetupHost& host);
Status create_shortcut(const SetupHost& host, const std::filesystem::path& shortcut,
                       const std::filesystem::path& target, const std::filesystem::path& working_folder,
                       const std::filesystem::path& icon);
void register_uninstall_entry(const SetupHost& host, const std::filesystem::path& install_folder,
                              const std::filesystem::path& icon, const std::filesystem::path& uninstaller);
void reg_add_dword(const SetupHost& host, std::string_view name, unsigned value);

// Starts the installed feeder in its own folder ("." without one), not waited for.
Status launch_feeder(const std::filesystem::path& exe);

// The maker's web address of the uninstall entry.
std::string_view about_url();

}  // namespace tarvine
