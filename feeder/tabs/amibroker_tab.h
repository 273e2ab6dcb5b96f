#pragma once
// AmiBroker & Backfill: AmiBroker's folder, its bitness, the one-click
// plugin installation, the two bridge switches and the backfill controls.

#include <filesystem>
#include <functional>
#include <string_view>
#include <vector>

#include "core/base/result.h"
#include "core/bridge/amibroker_arch.h"
#include "core/bridge/amibroker_detect.h"
#include "core/bridge/amibroker_install.h"
#include "feeder/app.h"
#include "feeder/tabs/broker_setup_trace.h"
#include "feeder/theme/palette.h"

namespace tarvine {

// The computer as the tab sees it; tests point it at a temp folder.
struct AmiBrokerTabServices {
  std::function<AmiBrokerArch(const std::filesystem::path& folder)> arch;
  std::function<std::vector<AmiBrokerInstall>()> detect;
  std::function<Result<InstallOutcome>(std::string_view folder)> install;
};

// The real detection and installation.
AmiBrokerTabServices system_amibroker_tab_services();

// Both cards; `trace` (may be null) records what was drawn.
void amibroker_tab(FeederApp& app, const ThemePalette& p, const AmiBrokerTabServices& services,
                   UiTrace* trace);

}  // namespace tarvine
