/*
 * Finds the program's folder through the /proc/self/exe link, and gives none when the link cannot
 * be read.
 */
#include "core/platform/process_folders.h"

#include <system_error>

namespace tarvine {

std::optional<std::filesystem::path> program_folder() {
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || !exe.has_parent_path()) return std::nullopt;
  return exe.parent_path();
}

std::optional<std::filesystem::path> windows_system_folder() { return std::nullopt; }

}  // namespace tarvine
