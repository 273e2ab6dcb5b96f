#pragma once
// The uninstall routine: best effort, never fails, reports its steps in the log.

#include <optional>

#include "setup/detached_start.h"
#include "setup/install_plan.h"
#include "setup/setup_host.h"

namespace tarvine {

// Removes the installation. When the running program is the installed
// Uninstall.exe, gives the deletion of that file and its folder, for the
// caller to start as the program ends: cmd.exe waits only about a second,
// and a running program's file cannot be deleted, so started while the
// uninstaller's window stays open it would leave both behind.
std::optional<DetachedStart> run_uninstall(SetupLog& log, const SetupHost& host);

// Starts the deletion (cmd.exe, not waited for); a failure is ignored.
void start_self_deletion(const std::optional<DetachedStart>& deletion);

}  // namespace tarvine
