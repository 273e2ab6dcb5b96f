#pragma once
// Hands over to the setup program: install silently into the running
// feeder's folder, wait for this process to end, then start the new feeder.
// A folder the feeder can write to gets a plain child; otherwise the shell's
// elevated start.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/result.h"
#include "core/updater/installer_start.h"

namespace tarvine {

// "--silent", "--wait-pid", pid, "--dir", folder, ["--amibroker-dir", path], "--launch".
std::vector<std::string> installer_arguments(std::uint32_t pid, const std::filesystem::path& install_dir,
                                             std::string_view amibroker_path);

// One argument as the Windows command-line parser reads it back unchanged.
std::string quote_windows_arg(std::string_view argument);
// The arguments quoted and joined by single spaces (the elevated start's parameters).
std::string windows_parameters(const std::vector<std::string>& arguments);

// The folder of the running feeder executable.
std::optional<std::filesystem::path> current_exe_dir();

Status launch_silent_installer(const std::filesystem::path& installer,
                               const std::filesystem::path& install_dir,
                               std::string_view amibroker_path, InstallerStarter& starter,
                               std::uint32_t pid);

}  // namespace tarvine
