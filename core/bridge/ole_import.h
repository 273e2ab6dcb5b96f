#pragma once
// The OLE import route: writes a CSV and ami_import.vbs into the working
// folder (tarvine_amibroker under the temp folder) and runs the script with
// cscript.exe, which hands the CSV to a running AmiBroker's Import and then
// RefreshAll. Nothing happens while AmiBroker is not running.
//
// Every import, from the real-time push and from back-fills alike, writes
// its CSV and the one script file and runs it under one lock, so imports
// that overlap never run each other's script or import each other's file.
// All of it blocks: call it on a blocking worker.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/result.h"
#include "core/bridge/amibroker_host.h"
#include "core/bridge/bar_store.h"
#include "core/market/bar.h"

namespace tarvine {

inline constexpr std::string_view kOleWorkingFolderName = "tarvine_amibroker";

// A process named Broker.exe or Broker64.exe (ASCII case ignored) exists.
bool is_amibroker_running();
// The host's own check when it has one, else the one above.
bool is_amibroker_running(const AmiBrokerHost& host);

// tarvine_amibroker under the host's temp folder.
Result<std::filesystem::path> ole_working_folder(const AmiBrokerHost& host);

// Runs the import of an already written CSV with a format file name (bare,
// e.g. "tarvine_rt.format"). True when the import ran; false when AmiBroker
// was not running (nothing touched). Fails when the script cannot be written
// or run, or exits with anything but 0.
Result<bool> run_ole_import(const AmiBrokerHost& host, const std::filesystem::path& csv_path,
                            std::string_view format_name);
Result<bool> run_ole_import(const std::filesystem::path& csv_path, std::string_view format_name);

// Imports one row per pending symbol, then settles the flushed entries in
// the store (removed when unchanged, else the flushed volume is taken off).
// Returns the number of rows imported (0 when nothing was pending or
// AmiBroker is not running). On a failure nothing is settled, so the
// entries stay pending and keep accumulating for the next flush.
Result<std::size_t> flush_rt_batch(BarStore& store, const AmiBrokerHost& host);
Result<std::size_t> flush_rt_batch(BarStore& store);

// What a back-fill import did, so the back-fill's log line can say it.
struct ImportOutcome {
  enum class State { Imported, AmiBrokerNotRunning, Failed };
  State state = State::Imported;
  std::size_t count = 0;  // bars imported
  std::string error;      // why it failed (State::Failed)
};

// Re-installs the format files and plugin (outcome ignored), writes
// backfill_{stem}.csv and imports it with tarvine_backfill.format.
ImportOutcome import_backfill_bars(std::string_view amibroker_folder, std::string_view ticker,
                                   const std::vector<Bar>& bars, const AmiBrokerHost& host);
ImportOutcome import_backfill_bars(std::string_view amibroker_folder, std::string_view ticker,
                                   const std::vector<Bar>& bars);

// The back-fill's per-symbol line for `bar_count` bars the broker returned:
// "[Backfill] {} -> {} bars imported into AmiBroker." only when they were.
std::string backfill_import_log_line(std::string_view ticker, std::size_t bar_count,
                                     const ImportOutcome& outcome);

}  // namespace tarvine
