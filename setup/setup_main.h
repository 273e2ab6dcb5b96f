#pragma once
// The setup program's entry: silent install, silent uninstall, or the window
// in install or uninstall mode.

#include <functional>

#include "setup/command_line.h"
#include "setup/setup_host.h"

namespace tarvine {

// `open_window(uninstall_mode)` runs the window and gives the exit status.
int setup_main(const SetupCommandLine& args, const SetupHost& host,
               const std::function<int(bool uninstall_mode)>& open_window);

}  // namespace tarvine
