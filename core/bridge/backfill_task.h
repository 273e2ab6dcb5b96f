#pragma once
// One backfill run: the rows mapped onto the broker's master, then each
// row's history fetched, merged into the bar store, announced to plugin
// connections and imported into a running AmiBroker, one row at a time.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "core/bridge/amibroker_host.h"
#include "core/bridge/bar_store.h"
#include "core/brokers/mod/dispatch_settings.h"
#include "core/config/records.h"
#include "core/runtime/broadcast.h"
#include "core/runtime/channel.h"
#include "core/runtime/runtime.h"
#include "core/symbols/watchlist_mapping.h"

namespace tarvine {

struct BackfillInputs {
  BrokerType broker = BrokerType::dhan;
  BrokerCredentials credentials;
  std::vector<WatchlistSymbol> rows;  // the enabled rows, or the one row just added
  std::string interval;               // default_backfill_interval
  std::uint32_t days = 0;             // default_backfill_days
  std::string amibroker_path;
  std::shared_ptr<BarStore> store;
  // Cleared when the run ends, however it ends; none for a single-row run.
  std::shared_ptr<std::atomic<bool>> running;
  AmiBrokerHost host = default_amibroker_host();
};

boost::asio::awaitable<void> backfill_task(Runtime& runtime, DispatchSettings settings,
                                           BackfillInputs inputs, Sender<std::string> log,
                                           BroadcastSender<std::string> symbol_updates);

// "[SymbolMap] Mapped {}/{} backfill symbols to {}{}."
std::string backfill_mapping_line(BrokerType broker, std::size_t rows, const SymbolMapReport& report);

}  // namespace tarvine
