/*
 * Builds the setup program's arguments and starts it through the given InstallerStarter. A probe
 * file in the installation folder decides the way: a plain child gets the argument list, an
 * elevated start gets the same list quoted into one string. Success means only that the setup
 * program was started, not that it has finished.
 */
#include "core/updater/silent_launch.h"

#include <fmt/format.h>

#include "core/base/text.h"
#include "core/platform/process_folders.h"
#include "core/platform/process_runner.h"
#include "core/updater/write_probe.h"

namespace tarvine {

namespace {

// True when the folder takes new files.
bool folder_is_writable(const std::filesystem::path& folder, std::uint32_t pid) {
  // The process id in the name keeps two running feeders from probing with the same file.
  return probe_new_file(folder / fmt::format(".tarvine_write_probe_{}", pid));
}

std::string path_text(const std::filesystem::path& p) {
  // Characters that cannot be represented become U+FFFD.
#ifdef _WIN32
  std::string out;
  try {
    const auto u8 = p.u8string();
    out.assign(u8.begin(), u8.end());
  } catch (...) {
    out.clear();
  }
  return utf8_lossy(out);
#else
  return utf8_lossy(p.string());
#endif
}

}  // namespace

std::vector<std::string> installer_arguments(std::uint32_t pid, const std::filesystem::path& install_dir,
                                             std::string_view amibroker_path) {
  std::vector<std::string> args{"--silent", "--wait-pid", std::to_string(pid), "--dir",
                                path_text(install_dir)};
  const std::string amibroker = trim(amibroker_path);
  // A blank path drops the option together with its value, so "--launch" cannot be taken for the
  // missing folder.
  if (!amibroker.empty()) {
    args.emplace_back("--amibroker-dir");
    args.push_back(amibroker);
  }
  args.emplace_back("--launch");
  return args;
}

std::string quote_windows_arg(std::string_view argument) {
  // Tabs and line breaks split arguments too, so they are quoted as well.
  return windows_quote_argument(argument);
}

std::string windows_parameters(const std::vector<std::string>& arguments) {
  std::string out;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    // The space goes before each argument but the first, so three arguments get two spaces and
    // none trails.
    if (i) out.push_back(' ');
    out += quote_windows_arg(arguments[i]);
  }
  return out;
}

std::optional<std::filesystem::path> current_exe_dir() { return program_folder(); }

Status launch_silent_installer(const std::filesystem::path& installer,
                               const std::filesystem::path& install_dir,
                               std::string_view amibroker_path, InstallerStarter& starter,
                               std::uint32_t pid) {
  const std::vector<std::string> args = installer_arguments(pid, install_dir, amibroker_path);
  if (folder_is_writable(install_dir, pid)) {
    // A failed plain start is final: it does not fall back to elevation, and a fixed message
    // replaces the starter's error text.
    if (Status started = starter.start_child(installer, args); !started) {
      return fail("Failed to launch silent update installer");
    }
    return ok_status();
  }
  const std::intptr_t result = starter.start_elevated(installer, windows_parameters(args));
  // The shell reports success as a value above 32. A result of 5, for example, is a failure and
  // appears in the message as "ShellExecuteW=5".
  if (result > 32) return ok_status();
  return fail(fmt::format("Administrator elevation was cancelled or failed (ShellExecuteW={}).",
                          result));
}

}  // namespace tarvine
