/*
 * Maps each main tab to its label, formatting the log line count into one of them.
 */
#include "feeder/window_messages.h"

#include <fmt/format.h>

namespace tarvine {

std::string main_tab_label(MainTab tab, std::size_t log_line_count) {
  switch (tab) {
    case MainTab::LiveWatchlist: return "Live Watchlist & Feed";
    case MainTab::BrokerSetup: return "Broker Setup & Auth";
    case MainTab::ScripExplorer: return "Scrip Master Explorer";
    case MainTab::AmiBrokerBackfill: return "AmiBroker & Backfill";
    case MainTab::ActivityLogs: return fmt::format("Activity Logs ({})", log_line_count);
  }
  // Reached only by a value outside the enumerators, which gets an empty label.
  return {};
}

}  // namespace tarvine
