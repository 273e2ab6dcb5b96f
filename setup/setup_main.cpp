#include "setup/setup_main.h"

#include "core/bridge/amibroker_host.h"
#include "setup/silent.h"
#include "setup/uninstall.h"

namespace tarvine {

int setup_main(const SetupCommandLine& args, const SetupHost& host,
               const std::function<int(bool uninstall_mode)>& open_window) {
  const std::string name =
      host.program_path ? utf8_from_path(host.program_path->filename()) : std::string();
  const SetupMode mode = choose_setup_mode(args, name);
  if (!mode.silent) return open_window(mode.uninstall);
  if (mode.uninstall) {
    SetupLog log;
    // The program ends right after: the deletion's wait covers that.
    start_self_deletion(run_uninstall(log, host));
  } else {
    (void)run_silent_install(args, host);
  }
  // Silent runs report to nobody: the updater that started us is gone.
  return 0;
}

}  // namespace tarvine
