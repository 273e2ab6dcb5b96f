/*
 * Installs without a window. run_silent_install waits for the process named by --wait-pid, detects
 * AmiBroker, builds the options from the command line and installs, then starts the installed
 * program if asked. The wait comes first because Windows does not let a running program's file be
 * overwritten.
 */
#include "setup/silent.h"

#include <system_error>

#include "core/bridge/amibroker_host.h"
#include "core/bridge/amibroker_registry.h"
#include "core/platform/process_runner.h"
#include "setup/detached_start.h"
#include "setup/install.h"

namespace tarvine {

void wait_for_process_exit(const SetupHost& host, std::uint32_t pid) {
  const std::string number = std::to_string(pid);
  const auto started = host.now();
  for (;;) {
    const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(host.now() - started);
    // Whole seconds, rounded down: 4.9 s counts as 4 and polls again, 5.0 s gives up. The install
    // goes ahead either way.
    if (elapsed.count() > 4) return;
    auto listed = run_process(system_tool(host, "tasklist.exe"), {"/FI", "PID eq " + number, "/NH"});
    // When tasklist.exe cannot be run there is nothing to poll, so the wait ends at once.
    if (!listed) return;
    if (utf8_replace_invalid(listed->standard_output).find(number) == std::string::npos) return;
    host.sleep(std::chrono::milliseconds(200));
  }
}

InstallOptions silent_install_options(const SetupCommandLine& args,
                                      const std::vector<AmiBrokerInstall>& detected,
                                      const std::string& default_dir) {
  InstallOptions o;
  if (auto dir = find_option_value(args, "--dir")) {
    o.install_dir = *dir;
  } else {
    o.install_dir = default_dir;
  }
  // The command line wins, then the first detected installation, then the built-in default folder.
  if (auto dir = find_option_value(args, "--amibroker-dir")) {
    o.amibroker_dir = *dir;
  } else if (!detected.empty()) {
    o.amibroker_dir = detected.front().folder;
  } else {
    o.amibroker_dir = std::string(kDefaultAmiBrokerDir);
  }
  o.install_plugin = o.desktop_shortcut = o.start_menu_shortcut = o.register_uninstall = true;
  o.launch_after_install = has_flag(args, "--launch");
  return o;
}

SetupLog run_silent_install(const SetupCommandLine& args, const SetupHost& host) {
  SetupLog log;
  // Without the option, or with a value parse_wait_pid refuses, there is no wait.
  if (auto value = find_option_value(args, "--wait-pid")) {
    if (auto pid = parse_wait_pid(*value)) wait_for_process_exit(host, *pid);
  }
  const auto detected = detect_amibroker_installs(host.amibroker);
  const InstallOptions options =
      silent_install_options(args, detected, utf8_from_path(default_install_dir(host.folders)));
  auto installed = run_install(options, log, host);
  // Launches only what run_install reports as installed; a failed install starts nothing.
  if (installed && options.launch_after_install) {
    DetachedStart start;  // the setup's own working folder, as the updater left it
    start.program = *installed;
    (void)start_detached(start);
  }
  return log;
}

}  // namespace tarvine
