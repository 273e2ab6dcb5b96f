#pragma once
// Starting the staged setup program: the platform's part. On Windows a plain
// child (CreateProcessW) or, when the installation folder is not writable,
// the shell's "runas" verb (ShellExecuteW), which shows the elevation prompt.
// On Linux the program is started by its absolute path through
// posix_spawn, never through a shell; there is no elevation.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/base/result.h"

namespace tarvine {

class InstallerStarter {
 public:
  virtual ~InstallerStarter() = default;
  // Starts without waiting; the error text is the system's.
  virtual Status start_child(const std::filesystem::path& program,
                             const std::vector<std::string>& arguments) = 0;
  // Gives the shell's result: above 32 means started.
  virtual std::intptr_t start_elevated(const std::filesystem::path& program,
                                       const std::string& parameters) = 0;
};

// The starter of this system.
std::unique_ptr<InstallerStarter> make_system_installer_starter();

std::uint32_t current_process_id();

// Linux: adds the owner's execute permission (a verified download arrives
// without it). Windows: nothing to do.
Status mark_runnable(const std::filesystem::path& program);

}  // namespace tarvine
