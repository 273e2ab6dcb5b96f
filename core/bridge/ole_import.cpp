#include "core/bridge/ole_import.h"

#include <fmt/format.h>

#include <mutex>

#include "core/bridge/amibroker_formats.h"
#include "core/bridge/amibroker_install.h"
#include "core/bridge/csv_rows.h"
#include "core/bridge/import_files.h"
#include "core/bridge/ole_script.h"
#include "core/platform/process_list.h"
#include "core/platform/process_runner.h"

namespace tarvine {
namespace {

// The script file is one per working folder and back-fills of one ticker
// share a CSV, so the whole write-and-run of an import is serialised. This
// guards a file every importer in the process shares, hence one lock for
// the process rather than one per caller.
std::mutex& import_lock() {
  static std::mutex lock;
  return lock;
}

// Expects the import lock to be held and AmiBroker to have been seen running.
Result<bool> run_script_locked(const AmiBrokerHost& host, const std::filesystem::path& csv_path,
                               std::string_view format_name) {
  auto folder = ole_working_folder(host);
  if (!folder) return std::move(folder).take_error();
  const auto script = *folder / std::string(kOleScriptName);
  if (auto written =
          write_file_whole(script, ole_import_script(utf8_from_path(csv_path), format_name, script_host_encoder()));
      !written) {
    return std::move(written).take_error();
  }
  if (!host.system_folder) {
    return fail("cscript.exe is not available: this system has no Windows system folder");
  }
  std::vector<std::string> arguments(kCscriptSwitches.begin(), kCscriptSwitches.end());
  arguments.push_back(utf8_from_path(script));
  // By full path in the system folder: a cscript.exe elsewhere on the
  // search path or in the working folder is never run.
  auto run = run_process(*host.system_folder / "cscript.exe", arguments, host.import_time_limit);
  if (!run) return std::move(run).take_error();
  if (run->timed_out) {
    return fail(fmt::format("AmiBroker COM import did not finish within {:g} s; cscript.exe was stopped",
                            std::chrono::duration<double>(host.import_time_limit).count()));
  }
  if (run->exit_code == 0) return true;
  return fail(fmt::format("AmiBroker COM import failed with exit status: {}",
                          run->exit_code ? std::to_string(*run->exit_code) : std::string("none")));
}

// Writes the CSV and runs its import as one step under the import lock.
Result<bool> import_csv(const AmiBrokerHost& host, const std::filesystem::path& csv_path,
                        std::string_view csv_text, std::string_view format_name) {
  std::lock_guard guard(import_lock());
  // Checked again: the lock may have waited out a long import.
  if (!is_amibroker_running(host)) return false;
  if (auto written = write_file_whole(csv_path, csv_text); !written) return std::move(written).take_error();
  return run_script_locked(host, csv_path, format_name);
}

}  // namespace

bool is_amibroker_running() {
  const auto names = running_process_names();
  return names && any_name_matches(*names, {"Broker.exe", "Broker64.exe"});
}

bool is_amibroker_running(const AmiBrokerHost& host) {
  return host.amibroker_running ? host.amibroker_running() : is_amibroker_running();
}

Result<std::filesystem::path> ole_working_folder(const AmiBrokerHost& host) {
  if (!host.temp_folder) return fail("no temporary folder for the AmiBroker import files");
  return *host.temp_folder / std::string(kOleWorkingFolderName);
}

Result<bool> run_ole_import(const AmiBrokerHost& host, const std::filesystem::path& csv_path,
                            std::string_view format_name) {
  std::lock_guard guard(import_lock());
  if (!is_amibroker_running(host)) return false;
  return run_script_locked(host, csv_path, format_name);
}

Result<bool> run_ole_import(const std::filesystem::path& csv_path, std::string_view format_name) {
  return run_ole_import(default_amibroker_host(), csv_path, format_name);
}

Result<std::size_t> flush_rt_batch(BarStore& store, const AmiBrokerHost& host) {
  if (store.pending_len() == 0 || !is_amibroker_running(host)) return std::size_t{0};
  const auto snapshot = store.snapshot_pending();
  if (snapshot.empty()) return std::size_t{0};
  auto folder = ole_working_folder(host);
  if (!folder) return std::move(folder).take_error();
  if (auto made = create_folders(*folder); !made) return std::move(made).take_error();
  auto imported = import_csv(host, *folder / std::string(kRtBatchFileName), rt_batch_csv(snapshot),
                             kRtFormatName);
  if (!imported) return std::move(imported).take_error();
  if (!*imported) return std::size_t{0};  // AmiBroker closed meanwhile: keep everything pending
  for (const auto& [ticker, entry] : snapshot) store.remove_pending_if_unchanged(ticker, entry);
  return snapshot.size();
}

Result<std::size_t> flush_rt_batch(BarStore& store) { return flush_rt_batch(store, default_amibroker_host()); }

ImportOutcome import_backfill_bars(std::string_view amibroker_folder, std::string_view ticker,
                                   const std::vector<Bar>& bars, const AmiBrokerHost& host) {
  using State = ImportOutcome::State;
  if (bars.empty()) return {State::Imported, 0, {}};
  if (!is_amibroker_running(host)) return {State::AmiBrokerNotRunning, 0, {}};
  // Puts back format files or a plugin that went missing; the import itself
  // only needs the format file, so its outcome does not stop the import.
  (void)install_formats_and_plugin(amibroker_folder, host.program_folder);
  const auto failed = [](std::string why) { return ImportOutcome{State::Failed, 0, std::move(why)}; };
  auto folder = ole_working_folder(host);
  if (!folder) return failed(folder.error());
  if (auto made = create_folders(*folder); !made) return failed(made.error());
  auto imported = import_csv(host, *folder / backfill_file_name(ticker), backfill_csv(ticker, bars),
                             kBackfillFormatName);
  if (!imported) return failed(imported.error());
  if (!*imported) return {State::AmiBrokerNotRunning, 0, {}};
  return {State::Imported, bars.size(), {}};
}

ImportOutcome import_backfill_bars(std::string_view amibroker_folder, std::string_view ticker,
                                   const std::vector<Bar>& bars) {
  return import_backfill_bars(amibroker_folder, ticker, bars, default_amibroker_host());
}

std::string backfill_import_log_line(std::string_view ticker, std::size_t bar_count,
                                     const ImportOutcome& outcome) {
  switch (outcome.state) {
    case ImportOutcome::State::Imported:
      return fmt::format("[Backfill] {} -> {} bars imported into AmiBroker.", ticker, bar_count);
    case ImportOutcome::State::AmiBrokerNotRunning:
      return fmt::format("[Backfill] {} -> {} bars stored; AmiBroker is not running, nothing imported.",
                         ticker, bar_count);
    case ImportOutcome::State::Failed:
      break;
  }
  return fmt::format("[Backfill] {} -> {} bars stored; AmiBroker import failed: {}", ticker, bar_count,
                     outcome.error);
}

}  // namespace tarvine
