#pragma once
// Broker Setup & Auth: the adapter tiles and the active broker's credentials
// form with its save, test and login buttons.

#include "core/config/records.h"
#include "feeder/app.h"
#include "feeder/tabs/broker_setup_trace.h"
#include "feeder/theme/palette.h"

namespace tarvine {

// Both cards; `trace` (may be null) records what was drawn.
void broker_setup_tab(FeederApp& app, const ThemePalette& p, UiTrace* trace);

// A tile click: switch the active broker, install its cached master and map
// the watchlist against it (for the broker already active too).
void apply_broker_selection(FeederApp& app, BrokerType broker);

}  // namespace tarvine
