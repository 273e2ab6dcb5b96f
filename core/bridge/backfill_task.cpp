// g++ 12 misreads the destruction of values held in coroutine frames as a free of a
// non-heap pointer (a known false positive).
#pragma GCC diagnostic ignored "-Wfree-nonheap-object"
#include "core/bridge/backfill_task.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/bridge/import_backfill_step.h"
#include "core/bridge/ole_import.h"
#include "core/brokers/mod/broker_display_name.h"
#include "core/brokers/mod/historical.h"
#include "core/brokers/mod/master_download.h"

namespace tarvine {
namespace {

// Clears the running flag at the end of the run, also when a step throws.
struct RunningFlagGuard {
  std::shared_ptr<std::atomic<bool>> flag;
  ~RunningFlagGuard() {
    if (flag) flag->exchange(false);
  }
};

}  // namespace

std::string backfill_mapping_line(BrokerType broker, std::size_t rows, const SymbolMapReport& report) {
  const std::string suffix =
      report.unresolved.empty() ? std::string()
                                : fmt::format(" (unresolved: {})", fmt::join(report.unresolved, ", "));
  return fmt::format("[SymbolMap] Mapped {}/{} backfill symbols to {}{}.", report.resolved, rows,
                     broker_display_name(broker), suffix);
}

boost::asio::awaitable<void> backfill_task(Runtime& runtime, DispatchSettings settings,
                                           BackfillInputs inputs, Sender<std::string> log,
                                           BroadcastSender<std::string> symbol_updates) {
  RunningFlagGuard guard{inputs.running};
  const BrokerType broker = inputs.broker;
  inputs.credentials.broker_type = broker;
  const std::string_view name = broker_display_name(broker);
  const ist::CivilDate today = settings.today();
  {
    auto master = co_await load_or_download_instruments(runtime, settings, inputs.credentials);
    // A failed load is not reported: the rows keep their stored tokens.
    if (master) {
      const auto report = resolve_watchlist_symbols(inputs.rows, broker, *master, today);
      log.send(backfill_mapping_line(broker, inputs.rows.size(), report));
    }
  }
  log.send(fmt::format("[Backfill] Starting {} ({} days) backfill for {} symbols via {}...",
                       inputs.interval, inputs.days, inputs.rows.size(), name));
  for (const WatchlistSymbol& row : inputs.rows) {
    const std::string& ticker = row.amibroker_symbol;
    auto bars = co_await fetch_historical_candles(runtime, settings, inputs.credentials, row,
                                                  inputs.interval, inputs.days);
    if (!bars) {
      log.send(fmt::format("[Backfill] Error fetching {}: {}", ticker, bars.error()));
      continue;
    }
    if (bars->empty()) {
      log.send(fmt::format("[Backfill] {} -> 0 bars returned by broker.", ticker));
      continue;
    }
    const std::size_t count = bars->size();
    if (inputs.store) (void)inputs.store->merge_bars(ticker, *bars);
    symbol_updates.send(ticker);
    const ImportOutcome outcome = co_await import_backfill_on_worker(
        runtime, inputs.amibroker_path, ticker, std::move(bars).value(), inputs.host);
    // Says "imported into AmiBroker" only when the import ran.
    log.send(backfill_import_log_line(ticker, count, outcome));
  }
  log.send("[Backfill] Completed for all enabled watchlist symbols.");
}

}  // namespace tarvine
