/*
 * Drives the real-time push loop from ticks to import. Ticks enter a BarStore, the loop writes
 * pending entries to a CSV batch with an import script, and a recording cscript.exe shows what was
 * run. When imports succeed the pending entries must clear; when they fail the entries must stay.
 * Both loop tests raise the stop flag before they stop the runtime.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "core/bridge/ole_script.h"
#include "core/bridge/rt_push_loop.h"
#include "core/runtime/runtime.h"
#include "tests/bridge_ole/stand_in_host.h"

namespace tarvine {
namespace {

using testing::FakeAmiBrokerProcess;
using testing::read_file;
using testing::StandInHost;
namespace fs = std::filesystem;
using std::chrono::milliseconds;

TEST(RtPushPeriod, NeverBelow200Milliseconds) {
  EXPECT_EQ(rt_push_period(50), milliseconds(200));
  EXPECT_EQ(rt_push_period(0), milliseconds(200));
  EXPECT_EQ(rt_push_period(200), milliseconds(200));
  EXPECT_EQ(rt_push_period(1000), milliseconds(1000));
  // The upper bound is one day: 24 * 3600 * 1000 = 86,400,000 ms.
  EXPECT_EQ(rt_push_period(UINT64_MAX), milliseconds(86'400'000));
}

// `cum_volume` is a running total, not a trade size, so the store counts differences between
// ticks. `time_secs` stays at 09:15:30 Indian time whatever `time` says.
LiveTick tick(const std::string& time, double price, std::uint64_t cum_volume) {
  LiveTick t;
  t.broker_key = "NSE_FO|35001";
  t.symbol = "BANKNIFTY-I";
  t.date = "2024-01-05";
  t.time = time;
  t.source = "test";
  t.last_price = price;
  t.last_qty = 15;
  t.volume = cum_volume;
  t.open_interest = 2450115;
  t.time_secs = 1704426330;
  return t;
}

// The whole real-time road with AmiBroker (a process named Broker.exe) open:
// ticks -> pending entry -> loop flush -> files -> entry settled.
TEST(RtPushLoop, FlushesPendingTicksIntoARunningAmiBroker) {
  StandInHost fake;
  FakeAmiBrokerProcess broker(fake.root.path() / "AmiBroker");
  auto runtime = Runtime::create(1, 1);
  ASSERT_TRUE(runtime.ok()) << runtime.error();
  auto store = std::make_shared<BarStore>();
  const auto stop = make_stop_flag();

  // Both ticks are applied before the loop starts, so one push covers them. The expected row
  // carries only the second tick's price, with volume 100450 - 100000 = 450.
  store->apply_tick(tick("09:15:30", 47850.05, 100000));  // first cumulative volume: counts 0
  store->apply_tick(tick("09:15:31", 47851.25, 100450));  // +450
  (*runtime)->spawn(rt_push_loop(**runtime, rt_push_period(50), store, fake.host_with_process_list(), stop));

  // An entry is settled only after its import, so an empty pending list means the files and the
  // run record can be read.
  ASSERT_TRUE(testing::wait_until([&] { return store->pending_len() == 0; }));
  const fs::path csv = fake.working() / "rt_ticks_batch.csv";
  const fs::path script = fake.working() / "ami_import.vbs";
  EXPECT_EQ(read_file(csv),
            "BANKNIFTY-I,2024-01-05,09:15:31,47851.2500,47851.2500,47851.2500,47851.2500,450,2450115\n");
  EXPECT_EQ(read_file(script), ole_import_script(csv.string(), "tarvine_rt.format"));
  auto runs = fake.cscript.runs();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].args, (std::vector<std::string>{"//NoLogo", "//B", script.string()}));

  // A later tick makes a new entry, which the loop pushes as well.
  store->apply_tick(tick("09:15:32", 47849.0, 100465));  // +15
  ASSERT_TRUE(testing::wait_until([&] { return fake.cscript.runs().size() == 2; }));
  // The run is recorded before the loop settles the entry, so the run count alone does not show
  // that the entry is gone.
  ASSERT_TRUE(testing::wait_until([&] { return store->pending_len() == 0; }));
  EXPECT_EQ(read_file(csv),
            "BANKNIFTY-I,2024-01-05,09:15:32,47849.0000,47849.0000,47849.0000,47849.0000,15,2450115\n");

  raise(stop);
  (*runtime)->stop();
}

// A failing import is retried each period; the entry keeps accumulating.
TEST(RtPushLoop, KeepsEntriesWhileImportsFail) {
  // host() answers from `running`, which starts as true, so this test needs no broker process.
  StandInHost fake;
  fake.cscript.set_rules("@@ *\nexit 1\n");
  auto runtime = Runtime::create(1, 1);
  ASSERT_TRUE(runtime.ok()) << runtime.error();
  auto store = std::make_shared<BarStore>();
  const auto stop = make_stop_flag();
  // With a cumulative volume of 0 the tick's own `last_qty` of 15 is counted instead.
  store->apply_tick(tick("09:15:30", 47850.05, 0));
  (*runtime)->spawn(rt_push_loop(**runtime, milliseconds(1), store, fake.host(), stop));

  // A second run proves a retry. With a period of 1 ms more runs may have begun by now, hence
  // `>=`.
  ASSERT_TRUE(testing::wait_until([&] { return fake.cscript.runs().size() >= 2; }));
  EXPECT_EQ(store->pending_len(), 1u);
  // Still 15 after two or more attempts: a retry sends the same entry again and does not add its
  // volume twice.
  EXPECT_EQ(store->snapshot_pending().front().second.volume, 15u);

  raise(stop);
  (*runtime)->stop();
}

}  // namespace
}  // namespace tarvine
