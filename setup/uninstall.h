#pragma once
// The uninstall routine: best effort, never fails, reports its steps in the log.

#include "setup/install_plan.h"
#include "setup/setup_host.h"

namespace tarvine {

void run_uninstall(SetupLog& log, const SetupHost& host);

}  // namespace tarvine
