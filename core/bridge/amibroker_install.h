#pragma once
// Equips an AmiBroker folder: writes the two import-format files into its
// Formats folder and copies the data plugin of AmiBroker's bitness into its
// Plugins folder. Shared with the setup program (no GUI, no feeder state).

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/result.h"
#include "core/bridge/amibroker_arch.h"

namespace tarvine {

struct InstallOutcome {
  std::string message;            // the summary shown to the user
  bool plugin_installed = false;  // a plugin DLL was copied into Plugins
};

// Where the plugin DLL may come from, in order: the program's own folder
// and build-output folders under it, never the working folder. Empty for
// Unknown: a DLL whose bitness cannot be checked against AmiBroker's is
// never installed. Empty without a program folder.
std::vector<std::filesystem::path> plugin_candidates(
    AmiBrokerArch arch, const std::optional<std::filesystem::path>& program_folder);

// Fails for a missing AmiBroker folder, a format file that cannot be
// written, or when every matching plugin copy failed (the format files are
// written by then).
Result<InstallOutcome> install_formats_and_plugin(
    std::string_view amibroker_folder, const std::optional<std::filesystem::path>& program_folder);
// Takes the plugin from the running program's folder.
Result<InstallOutcome> install_formats_and_plugin(std::string_view amibroker_folder);

}  // namespace tarvine
