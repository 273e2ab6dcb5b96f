#pragma once
// The two silent ways to run: what the self-updater starts (install) and the
// uninstall entry with "/S". Nothing is shown; the log is discarded.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/bridge/amibroker_detect.h"
#include "setup/command_line.h"
#include "setup/install_plan.h"
#include "setup/setup_host.h"

namespace tarvine {

// Polls tasklist.exe every 200 ms while it still lists the process, for
// about five seconds at most.
void wait_for_process_exit(const SetupHost& host, std::uint32_t pid);

InstallOptions silent_install_options(const SetupCommandLine& args,
                                      const std::vector<AmiBrokerInstall>& detected,
                                      const std::string& default_dir);

// Wait, detect, install, maybe launch. Gives the log for tests; the program
// throws it away.
SetupLog run_silent_install(const SetupCommandLine& args, const SetupHost& host);

}  // namespace tarvine
