/*
 * Checks the route from pending ticks or stored bars into AmiBroker. The import writes a CSV into
 * the working folder, writes a script that names this CSV and its format file, and runs the script
 * with cscript; pending entries are settled after a successful run and kept otherwise. StandInHost
 * takes the place of the real programs: its rules set the exit code or make a run wait, and it
 * records the arguments and the script text of each run. The script has one fixed name for both
 * kinds of import, so imports must run one at a time.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/bridge/amibroker_formats.h"
#include "core/bridge/csv_rows.h"
#include "core/bridge/import_backfill_step.h"
#include "core/bridge/ole_import.h"
#include "core/bridge/ole_script.h"
#include "tests/bridge_ole/stand_in_host.h"
#include "tests/bridge_ole/import_fixtures.h"

namespace tarvine {
namespace {

using testing::fixture;
using testing::read_file;
using testing::StandInHost;
namespace fs = std::filesystem;

// //B suppresses script errors and prompts, so no dialog waits for a user. The script gets no
// arguments of its own: the CSV path and the format name stand in its text.
std::vector<std::string> cscript_args(const fs::path& script) {
  return {"//NoLogo", "//B", script.string()};
}

TEST(OleImport, NothingIsTouchedWhileAmiBrokerIsClosed) {
  StandInHost fake;
  fake.running = false;
  BarStore store;
  store.apply_tick(testing::import_tick("NIFTY", "09:15:30", 21710.8, 50));

  auto flushed = flush_rt_batch(store, fake.host());
  // A closed AmiBroker is a normal state, not an error: the flush succeeds with 0 rows and the
  // entry keeps its volume of 50.
  ASSERT_TRUE(flushed.ok()) << flushed.error();
  EXPECT_EQ(*flushed, 0u);
  EXPECT_EQ(store.pending_len(), 1u);
  EXPECT_EQ(testing::pending_volume(store, "NIFTY"), 50u);

  const fs::path amibroker = fake.root.path() / "AmiBroker";
  fs::create_directories(amibroker);
  Bar bar;
  bar.date = 20240105;
  bar.close = 1;
  const auto outcome = import_backfill_bars(amibroker.string(), "NIFTY", {bar}, fake.host());
  EXPECT_EQ(outcome.state, ImportOutcome::State::AmiBrokerNotRunning);
  EXPECT_EQ(outcome.count, 0u);

  // The import step makes the same check itself and returns false, which is distinct from a
  // failure.
  auto ran = run_ole_import(fake.host(), fake.temp / "x.csv", kRtFormatName);
  ASSERT_TRUE(ran.ok());
  EXPECT_FALSE(*ran);

  // Not even the working folder exists, so the check must come before any file is written.
  EXPECT_FALSE(fs::exists(fake.working()));
  EXPECT_FALSE(fs::exists(amibroker / "Formats"));
  EXPECT_TRUE(fake.cscript.runs().empty());
}

TEST(OleImport, FlushImportsOneRowPerSymbolAndSettlesTheEntries) {
  StandInHost fake;
  BarStore store;
  store.apply_tick(testing::import_tick("NIFTY", "09:15:30", 21710.8, 50, 0));
  store.apply_tick(testing::import_tick("NIFTY", "09:15:31", 21711.05, 25, 0));
  store.apply_tick(testing::import_tick("USDINR", "09:15:31", 83.2525, 3, 1843));
  // Taken before the flush, because a successful flush empties the store and the CSV is compared
  // with these entries.
  const auto before = store.snapshot_pending();

  auto flushed = flush_rt_batch(store, fake.host());
  ASSERT_TRUE(flushed.ok()) << flushed.error();
  // The count is of rows, not ticks: three ticks for two symbols give 2.
  EXPECT_EQ(*flushed, 2u);
  EXPECT_EQ(store.pending_len(), 0u);

  const fs::path csv = fake.working() / "rt_ticks_batch.csv";
  const fs::path script = fake.working() / "ami_import.vbs";
  EXPECT_EQ(read_file(csv), rt_batch_csv(before));
  const std::string rows = read_file(csv);
  // NIFTY's quantities add up to 50 + 25 = 75, while time and price come from its later tick.
  EXPECT_NE(rows.find("NIFTY,2024-01-05,09:15:31,21711.0500,21711.0500,21711.0500,21711.0500,75,0\n"),
            std::string::npos);
  EXPECT_NE(rows.find("USDINR,2024-01-05,09:15:31,83.2525,83.2525,83.2525,83.2525,3,1843\n"),
            std::string::npos);
  const std::string expected_script = ole_import_script(csv.string(), "tarvine_rt.format");
  EXPECT_EQ(read_file(script), expected_script);

  const auto runs = fake.cscript.runs();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].args, cscript_args(script));
  ASSERT_EQ(runs[0].files.size(), 1u);
  // The recorded text shows that the script was complete when cscript ran, not just at the end of
  // the test.
  EXPECT_EQ(runs[0].files[0].second, expected_script);

  // Nothing pending: no further import.
  auto again = flush_rt_batch(store, fake.host());
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(*again, 0u);
  EXPECT_EQ(fake.cscript.runs().size(), 1u);
}

TEST(OleImport, AFailedImportKeepsEverythingForTheNextFlush) {
  StandInHost fake;
  BarStore store;
  store.apply_tick(testing::import_tick("NIFTY", "09:15:30", 21710.8, 50));
  fake.cscript.set_rules("@@ *\nexit 2\n");

  auto failed = flush_rt_batch(store, fake.host());
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "AmiBroker COM import failed with exit status: 2");
  EXPECT_EQ(testing::pending_volume(store, "NIFTY"), 50u);

  // The failed flush left 50 in the entry, so this tick brings it to 80, and the next row carries
  // the sum with the new time and price.
  store.apply_tick(testing::import_tick("NIFTY", "09:15:40", 21712.0, 30));
  fake.cscript.set_rules("@@ *\nexit 0\n");
  auto flushed = flush_rt_batch(store, fake.host());
  ASSERT_TRUE(flushed.ok()) << flushed.error();
  EXPECT_EQ(*flushed, 1u);
  EXPECT_EQ(read_file(fake.working() / "rt_ticks_batch.csv"),
            "NIFTY,2024-01-05,09:15:40,21712.0000,21712.0000,21712.0000,21712.0000,80,0\n");
  EXPECT_EQ(store.pending_len(), 0u);
}

// A tick landing while cscript runs is imported by the next flush, exactly
// once, whether or not it changed the entry's time or price.
TEST(OleImport, TicksArrivingDuringTheImportAreImportedOnceLater) {
  struct Case {
    const char* name;
    const char* time;
    double price;
  };
  const Case cases[] = {
      {"same second and price", "09:15:30", 21710.8},
      {"new price", "09:15:30", 21711.0},
      {"new second", "09:15:31", 21710.8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StandInHost fake;
    const fs::path go = fake.root.path() / "go";
    fake.cscript.set_rules("@@ *\nexit 0\nwait " + go.string() + "\n");
    BarStore store;
    store.apply_tick(testing::import_tick("NIFTY", "09:15:30", 21710.8, 50));

    // The thread writes this result, so it may be read after join() and not before.
    Result<std::size_t> first = std::size_t{0};
    std::thread flush([&] { first = flush_rt_batch(store, fake.host()); });
    // Once cscript has started, the CSV of the first flush is already written, so the next tick
    // cannot get into it.
    ASSERT_TRUE(testing::wait_until([&] { return fake.cscript.started(0); }));
    store.apply_tick(testing::import_tick("NIFTY", c.time, c.price, 7));
    fake.cscript.set_rules("@@ *\nexit 0\n");
    // This releases the first run. It has to come before join(), which would otherwise wait until
    // the import hits its time limit.
    testing::write_file(go, "");
    flush.join();
    ASSERT_TRUE(first.ok()) << first.error();
    EXPECT_EQ(*first, 1u);
    // Settling takes off just what was imported: the entry stood at 57, 50 of it was in the CSV,
    // and 7 remains. Removing the whole entry would lose the late tick, and keeping it whole would
    // import the 50 twice.
    EXPECT_EQ(testing::pending_volume(store, "NIFTY"), 7u);

    auto second = flush_rt_batch(store, fake.host());
    ASSERT_TRUE(second.ok()) << second.error();
    // The second CSV must show 7, not 57, even in the case where time and price are unchanged and
    // the volume alone tells the ticks apart.
    EXPECT_EQ(read_file(fake.working() / "rt_ticks_batch.csv"),
              rt_batch_csv({{"NIFTY", PendingTick{testing::import_tick("NIFTY", c.time, c.price, 7), 7}}}));
    EXPECT_EQ(store.pending_len(), 0u);
  }
}

TEST(OleImport, WithoutCscriptTheImportFailsClearly) {
  StandInHost fake;
  AmiBrokerHost host = fake.host();
  host.system_folder.reset();
  BarStore store;
  store.apply_tick(testing::import_tick("NIFTY", "09:15:30", 21710.8, 50));
  auto flushed = flush_rt_batch(store, host);
  ASSERT_FALSE(flushed.ok());
  EXPECT_NE(flushed.error().find("cscript.exe"), std::string::npos);
  EXPECT_EQ(store.pending_len(), 1u);

  // cscript.exe is only ever taken from the system folder.
  fs::remove(fake.cscript.path());
  // A cscript.exe in the working folder must be ignored. The error has to name the path in the
  // system folder, which shows where the program was looked for.
  testing::write_file(fake.working() / "cscript.exe", "");
  auto missing = flush_rt_batch(store, fake.host());
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.error().find((fake.system / "cscript.exe").string()), std::string::npos);
  EXPECT_EQ(store.pending_len(), 1u);
}

// A COM call that never returns must not hold the import lock for ever: the
// script host is stopped at the limit and the entries wait for the next flush.
TEST(OleImport, AHungScriptHostIsStoppedAtTheTimeLimit) {
  StandInHost fake;
  AmiBrokerHost host = fake.host();
  // The error text gives the limit in seconds, so 300 ms appears there as 0.3 s.
  host.import_time_limit = std::chrono::milliseconds(300);
  // The file "never" is not created by the test, so this run ends just by being stopped.
  fake.cscript.set_rules("@@ *\nwait " + utf8_from_path(fake.root.path() / "never") + "\n");
  BarStore store;
  store.apply_tick(testing::import_tick("NIFTY", "09:15:30", 21710.8, 50));

  auto flushed = flush_rt_batch(store, host);
  ASSERT_FALSE(flushed.ok());
  EXPECT_EQ(flushed.error(), "AmiBroker COM import did not finish within 0.3 s; cscript.exe was stopped");
  EXPECT_EQ(testing::pending_volume(store, "NIFTY"), 50u);

  // The lock is free again: the next import runs (with the usual limit, so
  // a slow start of the stand-in cannot reach it).
  fake.cscript.set_rules("@@ *\nexit 0\n");
  // A default-constructed host supplies the usual limit, so the value is not repeated here.
  host.import_time_limit = AmiBrokerHost{}.import_time_limit;
  auto next = flush_rt_batch(store, host);
  ASSERT_TRUE(next.ok()) << next.error();
  EXPECT_EQ(*next, 1u);
}

// A user folder with letters outside ASCII: the files land in it and the
// script names the CSV by its real path.
TEST(OleImport, ATempFolderOutsideAsciiHoldsTheFiles) {
  StandInHost fake;
  AmiBrokerHost host = fake.host();
  // Neither of the two folders exists yet, so the import has to create the whole chain. The name
  // goes through path_from_utf8 because on Windows a narrow string would be read in the system
  // code page.
  host.temp_folder = fake.root.path() / path_from_utf8("Jos\xC3\xA9") / "Temp";
  BarStore store;
  store.apply_tick(testing::import_tick("NIFTY", "09:15:30", 21710.8, 50));
  auto flushed = flush_rt_batch(store, host);
  ASSERT_TRUE(flushed.ok()) << flushed.error();
  const fs::path working = *host.temp_folder / "tarvine_amibroker";
  const fs::path csv = working / "rt_ticks_batch.csv";
  EXPECT_EQ(read_file(csv), "NIFTY,2024-01-05,09:15:30,21710.8000,21710.8000,21710.8000,21710.8000,50,0\n");
  // The expected script is built with script_host_encoder, because the CSV path now holds a letter
  // that ASCII cannot carry.
  EXPECT_EQ(read_file(working / "ami_import.vbs"),
            ole_import_script(utf8_from_path(csv), "tarvine_rt.format", script_host_encoder()));
}

TEST(OleImport, OverlappingImportsEachRunTheirOwnScript) {
  StandInHost fake;
  const fs::path go = fake.root.path() / "go";
  fake.cscript.set_rules("@@ *\nexit 0\nwait " + go.string() + "\n");
  const fs::path amibroker = fake.root.path() / "AmiBroker";
  fs::create_directories(amibroker);
  BarStore store;
  store.apply_tick(testing::import_tick("NIFTY", "09:15:30", 21710.8, 50));
  Bar bar;
  bar.date = 20240105;
  bar.open = bar.high = bar.low = bar.close = 100;

  std::thread rt([&] { (void)flush_rt_batch(store, fake.host()); });
  // Waiting for the first run makes sure the flush holds the lock before the back-fill starts.
  // That fixes the order, so runs[0] is the flush and runs[1] the back-fill.
  ASSERT_TRUE(testing::wait_until([&] { return fake.cscript.started(0); }));
  std::thread backfill([&] { (void)import_backfill_bars(amibroker.string(), "NIFTY", {bar}, fake.host()); });
  // Give an unguarded back-fill the chance to overwrite the script; with the
  // lock it cannot start its run until the first one ended.
  for (int i = 0; i < 60 && !fake.cscript.started(1); ++i) {
    // Sixty rounds of 5 ms make about 300 ms, and the loop ends early just when a second run
    // starts.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  testing::write_file(go, "");
  rt.join();
  backfill.join();

  const auto runs = fake.cscript.runs();
  ASSERT_EQ(runs.size(), 2u);
  ASSERT_EQ(runs[0].files.size(), 1u);
  ASSERT_EQ(runs[1].files.size(), 1u);
  // Both imports write the same ami_import.vbs. Without the lock the first run could read the
  // back-fill's script, so each recorded text must name its own CSV and format.
  EXPECT_EQ(runs[0].files[0].second,
            ole_import_script((fake.working() / "rt_ticks_batch.csv").string(), "tarvine_rt.format"));
  EXPECT_EQ(runs[1].files[0].second,
            ole_import_script((fake.working() / "backfill_NIFTY.csv").string(), "tarvine_backfill.format"));
}

TEST(OleImport, BackfillOfTwoDailyBars) {
  StandInHost fake;
  const fs::path amibroker = fake.root.path() / "AmiBroker";
  fs::create_directories(amibroker);
  fs::copy_file(fixture("pe_x64.exe"), amibroker / "Broker.exe");
  fs::copy_file(fixture("pe_x64.exe"), fake.program / "TarvineDataPlugin_x64.dll");
  Bar first;
  // This is midnight of 2024-01-05 at UTC+5:30. The CSV takes its day from the date field, so a
  // test has to set both.
  first.time_secs = 1704393000;
  first.date = 20240105;
  first.time = 0;
  first.open = 21705.0;
  first.high = 21749.6;
  first.low = 21629.2;
  first.close = 21710.8;
  first.volume = 262143;
  Bar second = first;
  // Three days on, from a Friday to the following Monday; the date below is set by hand to match.
  second.time_secs += 86400 * 3;
  second.date = 20240108;
  second.open = 21747.6;
  second.high = 21763.95;
  second.low = 21492.9;
  second.close = 21513.0;
  second.volume = 0;
  second.open_interest = 12;

  const auto outcome = import_backfill_bars(amibroker.string(), "NIFTY 50", {first, second}, fake.host());
  EXPECT_EQ(outcome.state, ImportOutcome::State::Imported) << outcome.error;
  EXPECT_EQ(outcome.count, 2u);
  const fs::path csv = fake.working() / "backfill_NIFTY_50.csv";
  EXPECT_EQ(read_file(csv),
            "NIFTY 50,2024-01-05,00:00:00,21705.0000,21749.6000,21629.2000,21710.8000,262143,0\n"
            "NIFTY 50,2024-01-08,00:00:00,21747.6000,21763.9500,21492.9000,21513.0000,0,12\n");
  const fs::path script = fake.working() / "ami_import.vbs";
  EXPECT_EQ(read_file(script), ole_import_script(csv.string(), "tarvine_backfill.format"));
  const auto runs = fake.cscript.runs();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].args, cscript_args(script));
  // The format files and plugin were put in place first.
  EXPECT_EQ(read_file(amibroker / "Formats" / "tarvine_backfill.format"), kBackfillFormatText);
  EXPECT_EQ(read_file(amibroker / "Plugins" / "TarvineDataPlugin.dll"), read_file(fixture("pe_x64.exe")));
  // The 2 passed here is the number of bars stored, which the log line needs even when the
  // outcome's own count is 0.
  EXPECT_EQ(backfill_import_log_line("NIFTY 50", 2, outcome),
            "[Backfill] NIFTY 50 -> 2 bars imported into AmiBroker.");
}

TEST(OleImport, BackfillFailuresAndEmptyLists) {
  StandInHost fake;
  const fs::path amibroker = fake.root.path() / "AmiBroker";
  fs::create_directories(amibroker);
  fake.cscript.set_rules("@@ *\nexit 3\n");
  Bar bar;
  bar.date = 20240105;
  bar.close = 1;
  // The folder has no Broker.exe, so no plugin can be matched, yet the import goes on: the error
  // reported is the script's exit code 3.
  const auto failed = import_backfill_bars(amibroker.string(), "NIFTY", {bar}, fake.host());
  EXPECT_EQ(failed.state, ImportOutcome::State::Failed);
  EXPECT_EQ(failed.error, "AmiBroker COM import failed with exit status: 3");

  // The rule that fails each run is still in force. An empty list counts as imported with 0 bars,
  // and the unchanged number of runs shows that no script was started for it.
  const auto empty = import_backfill_bars(amibroker.string(), "NIFTY", {}, fake.host());
  EXPECT_EQ(empty.state, ImportOutcome::State::Imported);
  EXPECT_EQ(empty.count, 0u);
  EXPECT_EQ(fake.cscript.runs().size(), 1u);
}

TEST(OleImport, BackfillLogLineSaysWhatHappened) {
  using State = ImportOutcome::State;
  EXPECT_EQ(backfill_import_log_line("SBIN", 120, {State::Imported, 120, {}}),
            "[Backfill] SBIN -> 120 bars imported into AmiBroker.");
  EXPECT_EQ(backfill_import_log_line("SBIN", 120, {State::AmiBrokerNotRunning, 0, {}}),
            "[Backfill] SBIN -> 120 bars stored; AmiBroker is not running, nothing imported.");
  // The log line says that the bars are stored even though the import failed, so the reader knows
  // the data is not lost, and it repeats the cause word for word.
  EXPECT_EQ(backfill_import_log_line("SBIN", 120, {State::Failed, 0, "AmiBroker COM import failed with exit status: 2"}),
            "[Backfill] SBIN -> 120 bars stored; AmiBroker import failed: AmiBroker COM import failed with "
            "exit status: 2");
}

TEST(OleImport, AQuoteInTheWorkingPathReachesTheScriptDoubled) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows file names cannot hold a quotation mark, so only a Linux temp folder has one";
#endif
  StandInHost fake;
  AmiBrokerHost host = fake.host();
  host.temp_folder = fake.root.path() / "Temp \"Q\"";
  BarStore store;
  store.apply_tick(testing::import_tick("NIFTY", "09:15:30", 21710.8, 50));
  auto flushed = flush_rt_batch(store, host);
  ASSERT_TRUE(flushed.ok()) << flushed.error();
  const std::string script = read_file(*host.temp_folder / "tarvine_amibroker" / "ami_import.vbs");
  // VBScript writes a quotation mark inside a string literal as two, so Temp "Q" must appear as
  // Temp ""Q"". A single one would end the literal in the middle of the path.
  EXPECT_NE(script.find("Temp \"\"Q\"\"/tarvine_amibroker/rt_ticks_batch.csv\", \"tarvine_rt.format\""),
            std::string::npos);
}

}  // namespace
}  // namespace tarvine

namespace tarvine {
namespace {

TEST(ImportBackfillOnWorker, RunsTheImportOnTheBlockingPool) {
  testing::StandInHost fake;
  const auto amibroker = fake.root.path() / "AmiBroker";
  std::filesystem::create_directories(amibroker);
  auto runtime = Runtime::create(1, 1);
  ASSERT_TRUE(runtime.ok()) << runtime.error();
  Bar bar;
  bar.date = 20240105;
  bar.open = bar.high = bar.low = bar.close = 10;

  // run_sync blocks until the worker has finished, so the outcome and the CSV can be checked at
  // once. The same bar passed twice counts as 2: equal bars are not merged on this route.
  auto outcome = run_sync(import_backfill_on_worker(**runtime, amibroker.string(), "SBIN", {bar, bar}, fake.host()));
  EXPECT_EQ(outcome.state, ImportOutcome::State::Imported) << outcome.error;
  EXPECT_EQ(outcome.count, 2u);
  EXPECT_TRUE(std::filesystem::exists(fake.working() / "backfill_SBIN.csv"));

  fake.running = false;
  outcome = run_sync(import_backfill_on_worker(**runtime, amibroker.string(), "SBIN", {bar}, fake.host()));
  EXPECT_EQ(outcome.state, ImportOutcome::State::AmiBrokerNotRunning);

  AmiBrokerHost throwing = fake.host();
  // An exception from the process check must not escape from the worker: it comes back as a Failed
  // outcome with the text of what() as its error.
  throwing.amibroker_running = []() -> bool { throw std::runtime_error("process list broke"); };
  outcome = run_sync(import_backfill_on_worker(**runtime, amibroker.string(), "SBIN", {bar}, throwing));
  EXPECT_EQ(outcome.state, ImportOutcome::State::Failed);
  EXPECT_EQ(outcome.error, "process list broke");
  (*runtime)->stop();
}

}  // namespace
}  // namespace tarvine
