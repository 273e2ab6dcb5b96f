// The feeder's own OLE route (flush_rt_batch, import_backfill_bars,
// run_ole_import with the computer's real folders) run under Wine with the
// system's cscript.exe against the Broker.exe stand-in registered as
// Broker.Application, from a user folder named with a letter outside ASCII.
//
//   ole_route_under_wine_test.exe BROKER_EXE WORK_FOLDER LAUNCHED_LOG [gtest flags]
//
// BROKER_EXE is registered (LocalServer32) with "--record LAUNCHED_LOG", so a
// server COM starts on its own writes there. Nothing else may run a
// Broker.exe in this prefix meanwhile.

#include <gtest/gtest.h>
#include <windows.h>
#include <shellapi.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "core/bridge/amibroker_formats.h"
#include "core/bridge/bar_store.h"
#include "core/bridge/csv_rows.h"
#include "core/bridge/import_files.h"
#include "core/bridge/ole_import.h"
#include "core/bridge/ole_script.h"
#include "core/bridge/rt_push_loop.h"
#include "core/platform/process_folders.h"
#include "core/platform/process_list.h"
#include "core/platform/process_runner.h"
#include "core/runtime/runtime.h"
#include "core/runtime/stop_flag.h"
#include "tests/bridge_ole/import_fixtures.h"
#include "tests/fakes/broker_stand_in/call_log.h"
#include "tests/fakes/broker_stand_in/running_stand_in.h"

namespace tarvine {
namespace {

namespace fs = std::filesystem;
using fakes::RunningBrokerStandIn;

struct Config {
  fs::path broker_exe;
  fs::path work;
  fs::path launched_log;
};
Config config;

std::string read_file(const fs::path& path) {
  std::string text;
  if (FILE* f = _wfopen(path.c_str(), L"rb")) {
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) text.append(buffer, n);
    std::fclose(f);
  }
  return text;
}

std::string call(std::string_view name, const std::vector<std::string>& arguments) {
  std::string line = fakes::call_line(name, arguments);
  line.pop_back();
  return line;
}

std::size_t processes_named(const std::string& name) {
  const auto names = running_process_names();
  if (!names) return 0;
  std::size_t n = 0;
  for (const auto& running : *names) n += any_name_matches({running}, {name}) ? 1 : 0;
  return n;
}

// Polls (a minute at most) until `done` holds.
bool wait_until(const std::function<bool()>& done) {
  const ULONGLONG until = GetTickCount64() + 60'000;
  while (!done()) {
    if (GetTickCount64() >= until) return false;
    Sleep(20);
  }
  return true;
}

fs::path cscript() { return *windows_system_folder() / "cscript.exe"; }

// Exit status of a small script run the feeder's way.
std::optional<int> run_script(const fs::path& folder, const std::string& text) {
  if (!create_folders(folder) || !write_file_whole(folder / "probe.vbs", text)) return std::nullopt;
  std::vector<std::string> arguments(kCscriptSwitches.begin(), kCscriptSwitches.end());
  arguments.push_back(utf8_from_path(folder / "probe.vbs"));
  const auto run = run_process(cscript(), arguments, std::chrono::minutes(1));
  if (!run || run->timed_out) return std::nullopt;
  return run->exit_code;
}

// Each test gets a user temp folder of its own, named with "é" as a user
// folder like C:\Users\José is, through TEMP and TMP as Windows sets them:
// the route finds it the way the feeder does.
class OleRoute : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    user_ = config.work / info->name() / path_from_utf8("Jos\xC3\xA9");
    temp_ = user_ / "AppData" / "Local" / "Temp";
    std::error_code ec;
    fs::remove_all(config.work / info->name(), ec);
    fs::create_directories(temp_, ec);
    ASSERT_FALSE(ec) << ec.message();
    ASSERT_TRUE(SetEnvironmentVariableW(L"TEMP", temp_.c_str()));
    ASSERT_TRUE(SetEnvironmentVariableW(L"TMP", temp_.c_str()));
    fs::remove(config.launched_log, ec);
    const auto host = default_amibroker_host();
    // GetTempPathW ends the folder with a separator.
    ASSERT_TRUE(host.temp_folder && *host.temp_folder == temp_ / "")
        << "the temp folder is " << (host.temp_folder ? utf8_from_path(*host.temp_folder) : "none");
    ASSERT_EQ(processes_named("Broker.exe"), 0u) << "a Broker.exe runs already";
  }

  void TearDown() override {
    // A server COM started itself would have recorded here.
    EXPECT_EQ(fakes::read_call_log(config.launched_log), std::vector<std::string>{});
  }

  // "AmiBroker is open" with its own call log in the user folder.
  std::optional<RunningBrokerStandIn> start_broker(const std::vector<std::string>& options = {}) {
    auto started = RunningBrokerStandIn::start(config.broker_exe, user_ / "broker", options);
    if (!started) {
      ADD_FAILURE() << started.error();
      return std::nullopt;
    }
    return std::move(*started);
  }

  static void stop(std::optional<RunningBrokerStandIn>& broker) {
    const auto stopped = broker->stop();
    ASSERT_TRUE(stopped.ok()) << stopped.error();
    EXPECT_EQ(*stopped, 0);
  }

  fs::path working() const { return temp_ / "tarvine_amibroker"; }

  fs::path user_;
  fs::path temp_;
};

TEST_F(OleRoute, RealTimeFlushImportsTheBatchAndRefreshes) {
  auto broker = start_broker();
  ASSERT_TRUE(broker);
  BarStore store;
  store.apply_tick(testing::import_tick("NIFTY", "09:15:30", 21710.8, 50));
  store.apply_tick(testing::import_tick("NIFTY", "09:15:31", 21711.05, 25));
  store.apply_tick(testing::import_tick("USDINR", "09:15:31", 83.2525, 3, 1843));
  const auto snapshot = store.snapshot_pending();

  const auto flushed = flush_rt_batch(store);
  ASSERT_TRUE(flushed.ok()) << flushed.error();
  EXPECT_EQ(*flushed, 2u);
  EXPECT_EQ(store.pending_len(), 0u);

  const fs::path csv = working() / "rt_ticks_batch.csv";
  EXPECT_EQ(broker->recorded_calls(),
            (std::vector<std::string>{call("Import", {"0", utf8_from_path(csv), "tarvine_rt.format"}),
                                      call("RefreshAll", {})}));
  EXPECT_EQ(read_file(csv), rt_batch_csv(snapshot));
  stop(broker);
}

// The push loop as the feeder starts it: its flush runs on a blocking
// worker and imports what is pending.
TEST_F(OleRoute, ThePushLoopFlushesIntoTheRunningAmiBroker) {
  auto broker = start_broker();
  ASSERT_TRUE(broker);
  auto runtime = Runtime::create(1, 1);
  ASSERT_TRUE(runtime.ok()) << runtime.error();
  auto store = std::make_shared<BarStore>();
  store->apply_tick(testing::import_tick("NIFTY", "09:15:30", 21710.8, 50));
  const auto stop_loop = make_stop_flag();
  (*runtime)->spawn(rt_push_loop(**runtime, rt_push_period(200), store, default_amibroker_host(), stop_loop));

  const std::vector<std::string> expected = {
      call("Import", {"0", utf8_from_path(working() / "rt_ticks_batch.csv"), "tarvine_rt.format"}),
      call("RefreshAll", {})};
  EXPECT_TRUE(wait_until([&] { return broker->recorded_calls() == expected; }))
      << "recorded " << ::testing::PrintToString(broker->recorded_calls());
  EXPECT_TRUE(wait_until([&] { return store->pending_len() == 0; }));
  raise(stop_loop);
  (*runtime)->stop();
  stop(broker);
}

TEST_F(OleRoute, BackfillInstallsTheFormatsAndImportsTheBars) {
  auto broker = start_broker();
  ASSERT_TRUE(broker);
  const fs::path amibroker = user_ / "AmiBroker";
  fs::create_directories(amibroker);
  Bar day1;
  day1.date = 20240104;
  day1.open = 100;
  day1.high = 102.5;
  day1.low = 99.75;
  day1.close = 101.005;
  day1.volume = 12000;
  Bar day2 = day1;
  day2.date = 20240105;
  day2.close = 101.5;
  const std::vector<Bar> bars = {day1, day2};

  const auto outcome = import_backfill_bars(utf8_from_path(amibroker), "M&M LTD", bars);
  EXPECT_EQ(outcome.state, ImportOutcome::State::Imported) << outcome.error;
  EXPECT_EQ(outcome.count, 2u);

  const fs::path csv = working() / "backfill_M_M_LTD.csv";
  EXPECT_EQ(broker->recorded_calls(),
            (std::vector<std::string>{call("Import", {"0", utf8_from_path(csv), "tarvine_backfill.format"}),
                                      call("RefreshAll", {})}));
  EXPECT_EQ(read_file(csv), backfill_csv("M&M LTD", bars));
  EXPECT_EQ(read_file(amibroker / "Formats" / "tarvine_rt.format"), std::string(kRtFormatText));
  EXPECT_EQ(read_file(amibroker / "Formats" / "tarvine_backfill.format"), std::string(kBackfillFormatText));
  stop(broker);
}

TEST_F(OleRoute, WithAmiBrokerClosedNothingIsImportedOrWritten) {
  BarStore store;
  store.apply_tick(testing::import_tick("NIFTY", "09:15:30", 21710.8, 50));
  const auto flushed = flush_rt_batch(store);
  ASSERT_TRUE(flushed.ok()) << flushed.error();
  EXPECT_EQ(*flushed, 0u);
  EXPECT_EQ(testing::pending_volume(store, "NIFTY"), 50u);

  const auto ran = run_ole_import(working() / "rt_ticks_batch.csv", kRtFormatName);
  ASSERT_TRUE(ran.ok()) << ran.error();
  EXPECT_FALSE(*ran);

  const fs::path amibroker = user_ / "AmiBroker";
  fs::create_directories(amibroker);
  Bar bar;
  bar.date = 20240105;
  bar.close = 1;
  EXPECT_EQ(import_backfill_bars(utf8_from_path(amibroker), "NIFTY", {bar}).state,
            ImportOutcome::State::AmiBrokerNotRunning);

  EXPECT_FALSE(fs::exists(working()));
  EXPECT_FALSE(fs::exists(amibroker / "Formats"));
}

// Even when the process check and the script disagree (AmiBroker closed in
// between), the script says "no AmiBroker" (1) rather than a failed Import,
// and starts no AmiBroker of its own.
TEST_F(OleRoute, TheScriptFindingNoAmiBrokerQuitsWithOne) {
  AmiBrokerHost host = default_amibroker_host();
  host.amibroker_running = [] { return true; };
  fs::create_directories(working());
  const fs::path csv = working() / "rt_ticks_batch.csv";
  ASSERT_TRUE(write_file_whole(csv, "NIFTY,2024-01-05,09:15:30,1.00,1.00,1.00,1.00,1,0\n").ok());
  const auto ran = run_ole_import(host, csv, kRtFormatName);
  ASSERT_FALSE(ran.ok());
  EXPECT_EQ(ran.error(), "AmiBroker COM import failed with exit status: 1");
}

TEST_F(OleRoute, ARefusedImportIsAFailureAndTheEntriesStayPending) {
  auto broker = start_broker({"--refuse-import"});
  ASSERT_TRUE(broker);
  BarStore store;
  store.apply_tick(testing::import_tick("NIFTY", "09:15:30", 21710.8, 50));
  const auto flushed = flush_rt_batch(store);
  ASSERT_FALSE(flushed.ok());
  EXPECT_EQ(flushed.error(), "AmiBroker COM import failed with exit status: 2");
  EXPECT_EQ(testing::pending_volume(store, "NIFTY"), 50u);
  EXPECT_EQ(broker->recorded_calls(),
            (std::vector<std::string>{call(
                "Import", {"0", utf8_from_path(working() / "rt_ticks_batch.csv"), "tarvine_rt.format"})}));
  stop(broker);
}

// A character no ANSI code page of a Western system has (Devanagari) is
// spelt with ChrW. A script host without ChrW (Wine 8) cannot import such
// a path, and that must come back as a failure, never as a success.
TEST_F(OleRoute, APathOutsideTheCodePageImportsOrFailsButNeverPassesAsDone) {
  const std::optional<int> chrw = run_script(user_ / "probe",
                                             "On Error Resume Next\n"
                                             "Dim s\n"
                                             "s = ChrW(2325)\n"
                                             "If Err.Number <> 0 Then WScript.Quit 1\n"
                                             "WScript.Quit 0\n");
  ASSERT_TRUE(chrw.has_value());
  const fs::path temp = user_ / path_from_utf8("\xE0\xA4\x95\xE0\xA4\xBE") / "Temp";
  fs::create_directories(temp);
  ASSERT_TRUE(SetEnvironmentVariableW(L"TEMP", temp.c_str()));
  ASSERT_TRUE(SetEnvironmentVariableW(L"TMP", temp.c_str()));

  auto broker = start_broker();
  ASSERT_TRUE(broker);
  BarStore store;
  store.apply_tick(testing::import_tick("NIFTY", "09:15:30", 21710.8, 50));
  const auto flushed = flush_rt_batch(store);
  const std::string csv = utf8_from_path(temp / "tarvine_amibroker" / "rt_ticks_batch.csv");
  if (*chrw == 0) {
    ASSERT_TRUE(flushed.ok()) << flushed.error();
    EXPECT_EQ(*flushed, 1u);
    EXPECT_EQ(broker->recorded_calls(), (std::vector<std::string>{call("Import", {"0", csv, "tarvine_rt.format"}),
                                                                  call("RefreshAll", {})}));
  } else {
    std::printf("NOTE: this script host's VBScript has no ChrW; the path cannot be imported here\n");
    ASSERT_FALSE(flushed.ok());
    EXPECT_EQ(flushed.error(), "AmiBroker COM import failed with exit status: 2");
    EXPECT_EQ(testing::pending_volume(store, "NIFTY"), 50u);
    EXPECT_EQ(broker->recorded_calls(), std::vector<std::string>{});
  }
  stop(broker);
}

// The bound on a script host that never ends, through CreateProcessW and
// TerminateProcess. The script spins: Wine's WScript has no Sleep.
TEST(ProcessRunnerUnderWine, EndsAHungScriptHostAtTheLimit) {
  const fs::path folder = config.work / "hung";
  ASSERT_TRUE(create_folders(folder).ok());
  ASSERT_TRUE(write_file_whole(folder / "spin.vbs", "Do\nLoop\n").ok());
  std::vector<std::string> arguments(kCscriptSwitches.begin(), kCscriptSwitches.end());
  arguments.push_back(utf8_from_path(folder / "spin.vbs"));
  const auto before = processes_named("cscript.exe");

  const auto hung = run_process(cscript(), arguments, std::chrono::seconds(1));
  ASSERT_TRUE(hung.ok()) << hung.error();
  EXPECT_TRUE(hung->timed_out);
  EXPECT_FALSE(hung->exit_code.has_value());
  EXPECT_EQ(processes_named("cscript.exe"), before);

  ASSERT_TRUE(write_file_whole(folder / "quit.vbs", "WScript.Quit 7\n").ok());
  arguments.back() = utf8_from_path(folder / "quit.vbs");
  const auto quick = run_process(cscript(), arguments, std::chrono::minutes(1));
  ASSERT_TRUE(quick.ok()) << quick.error();
  EXPECT_FALSE(quick->timed_out);
  EXPECT_EQ(quick->exit_code, 7);
}

}  // namespace
}  // namespace tarvine

int main() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (!argv) return 2;
  std::vector<std::wstring> positional;
  std::vector<std::string> flags_text = {"ole_route_under_wine_test"};
  for (int i = 1; i < argc; ++i) {
    const std::wstring arg = argv[i];
    if (arg.rfind(L"--gtest", 0) == 0) {
      flags_text.push_back(tarvine::utf8_from_path(std::filesystem::path(arg)));
    } else {
      positional.push_back(arg);
    }
  }
  LocalFree(argv);
  if (positional.size() != 3) {
    std::fprintf(stderr, "usage: ole_route_under_wine_test.exe BROKER_EXE WORK_FOLDER LAUNCHED_LOG [gtest flags]\n");
    return 2;
  }
  tarvine::config = {positional[0], positional[1], positional[2]};
  std::vector<char*> flags;
  for (auto& f : flags_text) flags.push_back(f.data());
  int flag_count = static_cast<int>(flags.size());
  ::testing::InitGoogleTest(&flag_count, flags.data());
  return RUN_ALL_TESTS();
}
