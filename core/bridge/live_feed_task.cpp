// g++ 12 misreads the destruction of values held in coroutine frames as a free of a
// non-heap pointer (a known false positive).
#pragma GCC diagnostic ignored "-Wfree-nonheap-object"
#include "core/bridge/live_feed_task.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/brokers/mod/broker_display_name.h"
#include "core/brokers/mod/live_stream.h"
#include "core/brokers/mod/master_download.h"

namespace tarvine {

// Gives one summary line, and a second naming the symbols only when some are unresolved. With 10
// rows, 8 resolved and 2 names in the report, the first reads "Mapped 8/10" and "(2 unresolved)".
std::vector<std::string> live_feed_mapping_lines(BrokerType broker, std::size_t rows,
                                                 const SymbolMapReport& report) {
  const std::string_view name = broker_display_name(broker);
  std::vector<std::string> lines{fmt::format("[SymbolMap] Mapped {}/{} watchlist symbols to {} ({} unresolved).",
                                             report.resolved, rows, name, report.unresolved.size())};
  if (!report.unresolved.empty()) {
    lines.push_back(fmt::format("[SymbolMap] Unresolved on {}: {}", name, fmt::join(report.unresolved, ", ")));
  }
  return lines;
}

std::string live_feed_master_error_line(BrokerType broker, std::string_view error) {
  return fmt::format("[SymbolMap] Could not auto-load {} master ({}); using existing bindings.",
                     broker_display_name(broker), error);
}

// Loads the master, maps the watchlist onto it, then awaits the stream, so the task ends when the
// stream does. The runtime is held by reference and must outlive the task; everything else is
// owned by the coroutine's frame.
boost::asio::awaitable<void> live_feed_task(Runtime& runtime, DispatchSettings settings,
                                            BrokerType broker, BrokerCredentials credentials,
                                            std::vector<WatchlistSymbol> watchlist, StopFlag stop,
                                            Sender<LiveTick> ticks, Sender<StreamStatus> statuses,
                                            Sender<std::string> log) {
  credentials.broker_type = broker;  // the master and the stream must be the same broker's
  // Read before the download is awaited, so the mapping uses the day the run began even if the
  // download passes midnight.
  const ist::CivilDate today = settings.today();
  {
    // Settings and credentials are not moved here, because the stream still needs them below.
    auto master = co_await load_or_download_instruments(runtime, settings, credentials);
    if (!master) {
      // A missing master does not end the run: the mapping is skipped and the stream starts with
      // the bindings the watchlist already has.
      log.send(live_feed_master_error_line(broker, master.error()));
    } else {
      // Must run before the watchlist is moved into the stream, which then subscribes with the
      // mapped rows.
      const auto report = resolve_watchlist_symbols(watchlist, broker, *master, today);
      for (auto& line : live_feed_mapping_lines(broker, watchlist.size(), report)) log.send(std::move(line));
    }
  }  // the master is released before the stream starts
  co_await run_live_stream(std::move(settings), std::move(credentials), std::move(watchlist),
                           std::move(stop), std::move(ticks), std::move(statuses), std::move(log));
}

}  // namespace tarvine
