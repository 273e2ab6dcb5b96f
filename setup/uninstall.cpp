/*
 * Takes the installation apart step by step, logging as it goes: the running feeder, shortcuts,
 * registry entry, then files. File errors go into an error code nobody reads, so one failure does
 * not stop the later steps. The running program cannot delete itself, so that last step is
 * returned as a command for the caller to start.
 */
#include "setup/uninstall.h"

#include <fmt/format.h>

#include <system_error>

#include "core/base/text.h"
#include "core/platform/process_runner.h"
#include "setup/detached_start.h"
#include "setup/install.h"

namespace tarvine {

std::optional<DetachedStart> run_uninstall(SetupLog& log, const SetupHost& host) {
  namespace fs = std::filesystem;
  std::error_code ec;

  log.push_back("Stopping any running TarvineFeeder.exe process...");
  // Stopped before any file is removed, since Windows refuses to delete a running program; the
  // pause gives it time to end.
  kill_running_feeder(host);
  host.sleep(std::chrono::milliseconds(300));

  const auto remove_shortcut = [&](const std::optional<fs::path>& path, const char* line) {
    // A shortcut that is not there adds no line to the log.
    if (!path || !fs::exists(*path, ec)) return;
    fs::remove(*path, ec);
    log.push_back(line);
  };
  remove_shortcut(desktop_shortcut_path(host.folders), "Removed Desktop shortcut.");
  remove_shortcut(start_menu_shortcut_path(host.folders), "Removed Start Menu shortcut.");

  (void)run_process(system_tool(host, "reg.exe"), uninstall_entry_delete_arguments());
  log.push_back("Removed Windows Installed Apps registry entry.");

  // The folder the program runs from comes first, so a custom install folder is found without
  // being looked up.
  const bool have_parent = host.program_path && host.program_path->has_parent_path();
  const fs::path folder = have_parent ? host.program_path->parent_path() : default_install_dir(host.folders);
  for (const auto name : kInstalledFiles) {
    const fs::path file = folder / path_from_utf8(name);
    if (fs::exists(file, ec)) fs::remove(file, ec);
  }
  log.push_back(fmt::format("Removed application files from {}.", utf8_from_path(folder)));

  std::optional<DetachedStart> deletion;
  // Under any other file name the program leaves itself in place. The comparison ignores case, so
  // Uninstall.exe matches.
  if (host.program_path &&
      iequals_ascii(utf8_from_path(host.program_path->filename()), "uninstall.exe")) {
    const std::string program = utf8_from_path(*host.program_path);
    if (auto command = self_delete_command(program, utf8_from_path(folder))) {
      DetachedStart start;
      start.program = system_tool(host, "cmd.exe");
      start.arguments = {"/C", *command};
      start.no_window = true;
      // cmd.exe has its own quoting rules, so the command must reach it without the usual argument
      // quoting.
      start.verbatim_arguments = true;
      // Without a system folder the path is empty and no deletion is returned.
      if (!start.program.empty()) deletion = std::move(start);
    }
  }

  log.push_back("Tarvine AmiBroker ZuriZure has been uninstalled.");
  return deletion;
}

void start_self_deletion(const std::optional<DetachedStart>& deletion) {
  if (deletion) (void)start_detached(*deletion);
}

}  // namespace tarvine
