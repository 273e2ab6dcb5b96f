/*
 * Checks BarStore, which turns live ticks into one-minute bars per symbol and also keeps the
 * latest tick and a pending entry for each symbol. Ticks enter through apply_tick and past bars
 * through merge_bars; both end up in the same list, which get_bars returns in ascending order.
 * Pending entries follow a cycle: take a snapshot, import it, then remove what was imported, while
 * new ticks may arrive in between. The tests pin down the volume rules, the minute boundaries and
 * the volume accounting, and finally run readers against writers on separate threads.
 */
#include "core/bridge/bar_store.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace tarvine {
namespace {

// A multiple of 60, so offsets 0 to 59 from it fall in one bar.
constexpr std::int64_t k0915 = 1705290300;  // 2024-01-15 09:15:00 India time
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

// With cum left at 0 the tick carries no cumulative volume, and the store counts qty instead. Most
// tests rely on this to set traded volume directly.
LiveTick tick(std::string symbol, std::int64_t secs, double price, std::uint64_t qty = 0,
              std::uint64_t cum = 0, std::uint64_t oi = 0) {
  LiveTick t;
  t.symbol = std::move(symbol);
  t.broker_key = "k";
  t.source = "test";
  t.time_secs = secs;
  // Distinct texts per second are all the pending rule needs.
  t.date = "2024-01-15";
  t.time = std::to_string(secs);
  t.last_price = price;
  t.last_qty = qty;
  t.volume = cum;
  t.open_interest = oi;
  return t;
}

// All four prices are equal, and date and time are not filled in, because merging goes by
// time_secs alone.
Bar bar_at(std::int64_t secs, double close, std::uint64_t volume = 0) {
  Bar b;
  b.time_secs = secs;
  b.open = b.high = b.low = b.close = close;
  b.volume = volume;
  return b;
}

struct VolumeStep {
  std::uint64_t cum;
  std::uint64_t qty;
  // What this step should add to the volume, not the running total.
  std::uint64_t delta;
};

struct VolumeCase {
  const char* name;
  std::vector<VolumeStep> steps;
};

// The first cumulative value is only a baseline: 1000 adds 0 even with a quantity of 10, and 1050
// then adds 50. A fall to 900 adds the tick's quantity 5 and becomes the new baseline, so 950 adds
// 50.
TEST(BarStoreVolume, DeltasFromCumulativeVolume) {
  const VolumeCase cases[] = {
      {"first non-zero contributes 0, then the difference", {{1000, 10, 0}, {1050, 7, 50}, {1050, 3, 0}}},
      {"drop below stored uses last_qty and resets", {{1000, 5, 0}, {900, 5, 5}, {950, 3, 50}}},
      {"zero cumulative always uses last_qty", {{0, 7, 7}, {0, 3, 3}, {500, 2, 0}, {520, 9, 20}}},
      {"zero leaves the stored value alone", {{1000, 1, 0}, {0, 4, 4}, {1010, 2, 10}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BarStore store(4);
    std::uint64_t expected_sum = 0;
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      const auto& s = c.steps[i];
      // Steps are one second apart and stay within the minute, so a single bar collects the whole
      // sum.
      store.apply_tick(tick("SYM", k0915 + static_cast<std::int64_t>(i), 100.0, s.qty, s.cum));
      expected_sum += s.delta;
      const auto bars = store.get_bars("SYM", 0);
      ASSERT_EQ(bars.size(), 1u);
      EXPECT_EQ(bars[0].volume, expected_sum) << "step " << i;
      // The pending entry adds up the same deltas on its own, since it is emptied by flushes and
      // not by the turn of the minute.
      const auto pending = store.snapshot_pending();
      ASSERT_EQ(pending.size(), 1u);
      EXPECT_EQ(pending[0].second.volume, expected_sum) << "step " << i;
    }
  }
}

TEST(BarStoreVolume, SumsSaturate) {
  BarStore store(4);
  store.apply_tick(tick("SYM", k0915, 1.0, kMax - 10));
  // Plain unsigned addition would wrap round to 89 here.
  store.apply_tick(tick("SYM", k0915 + 1, 1.0, 100));
  EXPECT_EQ(store.get_bars("SYM", 0).at(0).volume, kMax);
  EXPECT_EQ(store.snapshot_pending().at(0).second.volume, kMax);
}

struct BucketCase {
  const char* name;
  std::vector<std::int64_t> offsets;  // seconds after 09:15:00
  // Packed decimal numbers in India time, such as 20240115 and 91600.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> bars;  // date, time
};

TEST(BarStoreBuckets, OneMinuteBarsInIndiaTime) {
  const BucketCase cases[] = {
      {"09:15:00 and 09:15:59 share a bar", {0, 59}, {{20240115, 91500}}},
      {"09:16:00 starts a new bar", {0, 59, 60}, {{20240115, 91500}, {20240115, 91600}}},
      {"a gap of minutes leaves no empty bars", {0, 600}, {{20240115, 91500}, {20240115, 92500}}},
      // 14 h 45 min after 09:15 is midnight: the date moves on, time is plain 0.
      {"midnight in India", {53100 - 1, 53100}, {{20240115, 235900}, {20240116, 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BarStore store(4);
    for (auto off : c.offsets) store.apply_tick(tick("SYM", k0915 + off, 10.0));
    const auto bars = store.get_bars("SYM", 0);
    ASSERT_EQ(bars.size(), c.bars.size());
    for (std::size_t i = 0; i < bars.size(); ++i) {
      EXPECT_EQ(bars[i].date, c.bars[i].first);
      EXPECT_EQ(bars[i].time, c.bars[i].second);
      EXPECT_EQ(bars[i].time_secs % 60, 0);
    }
  }
}

TEST(BarStoreBuckets, ExtremeTimesDoNotBreakTheList) {
  BarStore store(4);
  // The times ascend because a tick older than the last bar leaves the bars alone; in another
  // order some bars would be missing. The bars start at the minimum's minute, -60, 0, 09:15 and
  // the maximum's minute, as -61 truncates to -60.
  for (std::int64_t secs : {std::numeric_limits<std::int64_t>::min(), std::int64_t{-61}, std::int64_t{-1},
                            std::int64_t{0}, k0915, std::numeric_limits<std::int64_t>::max()}) {
    store.apply_tick(tick("SYM", secs, 1.0));
  }
  const auto bars = store.get_bars("SYM", 0);
  ASSERT_EQ(bars.size(), 5u);  // -1 truncates toward zero into the bar of 0
  for (std::size_t i = 1; i < bars.size(); ++i) EXPECT_LT(bars[i - 1].time_secs, bars[i].time_secs);
  EXPECT_EQ(bars[3].date, 20240115u);
}

TEST(BarStoreBuckets, OhlcAndOpenInterest) {
  BarStore store(4);
  // Only the low treats a price of 0 as unset: it goes 0, 101, 101, 99, 99. The open keeps the 0
  // it was given.
  store.apply_tick(tick("SYM", k0915, 0.0, 1, 0, 500));  // a first price of 0
  store.apply_tick(tick("SYM", k0915 + 1, 101.0, 1, 0, 0));
  store.apply_tick(tick("SYM", k0915 + 2, 105.5, 1, 0, 700));
  store.apply_tick(tick("SYM", k0915 + 3, 99.0, 1, 0, 0));
  store.apply_tick(tick("SYM", k0915 + 4, 102.0, 1, 0, 0));
  const auto bars = store.get_bars("SYM", 0);
  ASSERT_EQ(bars.size(), 1u);
  EXPECT_EQ(bars[0].open, 0.0);
  EXPECT_EQ(bars[0].high, 105.5);
  EXPECT_EQ(bars[0].low, 99.0);  // 0 was replaced by the next price
  EXPECT_EQ(bars[0].close, 102.0);
  EXPECT_EQ(bars[0].volume, 5u);
  EXPECT_EQ(bars[0].open_interest, 700u);  // 0 keeps the last non-zero value
  EXPECT_EQ(store.tick_count(), 5u);
}

TEST(BarStoreBuckets, LateTickLeavesBarsButUpdatesTheRest) {
  BarStore store(4);
  store.apply_tick(tick("SYM", k0915 + 60, 100.0, 2));
  // The latest tick is the last to arrive, not the one with the greatest time, so this price wins.
  // Its quantity still has to be imported, so pending becomes 2 + 3 = 5 while the bar stays at 2.
  store.apply_tick(tick("SYM", k0915 + 30, 90.0, 3));  // belongs to a closed minute
  const auto bars = store.get_bars("SYM", 0);
  ASSERT_EQ(bars.size(), 1u);
  EXPECT_EQ(bars[0].close, 100.0);
  EXPECT_EQ(bars[0].volume, 2u);
  // The assertion must come first, since the next line dereferences the optional.
  ASSERT_TRUE(store.latest_tick("SYM").has_value());
  EXPECT_EQ(store.latest_tick("SYM")->last_price, 90.0);
  EXPECT_EQ(store.snapshot_pending().at(0).second.volume, 5u);
  EXPECT_EQ(store.tick_count(), 2u);
}

// Only latest_tick is tried here; the looser lookup of get_bars is covered by CountsAndCase.
TEST(BarStoreBuckets, KeysAreCaseSensitiveExceptGetBars) {
  BarStore store(4);
  store.apply_tick(tick("NIFTY", k0915, 1.0));
  EXPECT_TRUE(store.latest_tick("NIFTY").has_value());
  EXPECT_FALSE(store.latest_tick("nifty").has_value());
  EXPECT_FALSE(store.latest_tick("OTHER").has_value());
}

struct MergeCase {
  const char* name;
  std::vector<Bar> stored;
  std::vector<Bar> incoming;
  // Length of the whole list after the merge, not the number of bars taken in: one incoming bar
  // that replaces a stored one out of two gives 2.
  std::size_t result;
  std::vector<std::pair<std::int64_t, double>> expect;  // start, close
};

TEST(BarStoreMerge, MergesByStartTime) {
  const MergeCase cases[] = {
      {"empty input returns 0", {}, {}, 0, {}},
      {"zero start and non-positive close are skipped",
       {}, {bar_at(0, 5), bar_at(-60, 5), bar_at(120, 0), bar_at(180, -1), bar_at(240, 7)}, 1, {{240, 7}}},
      {"sorted by start", {}, {bar_at(300, 3), bar_at(60, 1), bar_at(180, 2)}, 3, {{60, 1}, {180, 2}, {300, 3}}},
      {"same start replaces the stored bar", {bar_at(60, 1), bar_at(120, 2)}, {bar_at(120, 9)}, 2, {{60, 1}, {120, 9}}},
      {"later duplicate in the input wins", {}, {bar_at(60, 1), bar_at(60, 2)}, 1, {{60, 2}}},
      {"interleaves with stored bars", {bar_at(60, 1), bar_at(240, 4)}, {bar_at(120, 2), bar_at(300, 5)}, 4,
       {{60, 1}, {120, 2}, {240, 4}, {300, 5}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BarStore store(4);
    // Stored bars are seeded through merge_bars too, so the second call meets a list built by the
    // first.
    if (!c.stored.empty()) store.merge_bars("SYM", c.stored);
    EXPECT_EQ(store.merge_bars("SYM", c.incoming), c.result);
    const auto bars = store.get_bars("SYM", 0);
    ASSERT_EQ(bars.size(), c.expect.size());
    for (std::size_t i = 0; i < bars.size(); ++i) {
      EXPECT_EQ(bars[i].time_secs, c.expect[i].first);
      EXPECT_EQ(bars[i].close, c.expect[i].second);
    }
  }
}

TEST(BarStoreMerge, EmptyMergeCreatesNoEntryForCaseInsensitiveLookup) {
  BarStore store(4);
  store.merge_bars("abc", {});  // must not create an empty "abc" list...
  store.merge_bars("ABC", {bar_at(60, 1)});
  // ...which a lookup of "Abc" would otherwise be able to meet first.
  EXPECT_EQ(store.get_bars("Abc", 0).size(), 1u);
}

TEST(BarStoreMerge, LiveTicksContinueAfterMergedBars) {
  BarStore store(4);
  store.merge_bars("SYM", {bar_at(k0915 - 300, 50), bar_at(k0915 - 60, 51)});
  // The bar from k0915 - 60 is the last one and covers this second, so the tick changes its close
  // from 51 to 52. A merged bar is thus not closed to live ticks while it is the newest.
  store.apply_tick(tick("SYM", k0915 - 30, 52.0));  // inside the last merged bar
  store.apply_tick(tick("SYM", k0915, 53.0));
  const auto bars = store.get_bars("SYM", 0);
  ASSERT_EQ(bars.size(), 3u);
  EXPECT_EQ(bars[1].close, 52.0);
  EXPECT_EQ(bars[2].close, 53.0);
}

struct GetCase {
  const char* name;
  const char* symbol;
  std::uint64_t count;
  std::vector<double> closes;
};

TEST(BarStoreGet, CountsAndCase) {
  BarStore store(4);
  store.merge_bars("NIFTY", {bar_at(60, 1), bar_at(120, 2), bar_at(180, 3)});
  store.merge_bars("bank", {bar_at(60, 7)});
  // The symbol exists in two spellings, so an exact match has to be tried before the
  // case-insensitive search; otherwise the answer would depend on which list is met first.
  store.merge_bars("BANK", {bar_at(60, 8)});
  const GetCase cases[] = {
      {"count 0 returns all", "NIFTY", 0, {1, 2, 3}},
      {"count above length returns all", "NIFTY", 10, {1, 2, 3}},
      {"count equal to length returns all", "NIFTY", 3, {1, 2, 3}},
      {"the last count bars, ascending", "NIFTY", 2, {2, 3}},
      {"lower case finds the stored upper case", "nifty", 1, {3}},
      {"exact key wins over another case", "bank", 0, {7}},
      {"exact key wins over another case (upper)", "BANK", 0, {8}},
      {"unknown symbol", "SENSEX", 0, {}},
      {"empty symbol", "", 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto bars = store.get_bars(c.symbol, c.count);
    ASSERT_EQ(bars.size(), c.closes.size());
    for (std::size_t i = 0; i < bars.size(); ++i) EXPECT_EQ(bars[i].close, c.closes[i]);
  }
}

// What happens between the snapshot and the removal after a successful import.
struct FlushCase {
  const char* name;
  std::vector<LiveTick> later;  // applied after the snapshot
  // When false, the entry is gone and the volume and price below are not checked.
  bool stays;
  std::uint64_t volume;  // of the entry that stays
  double price;          // of the entry that stays
};

TEST(BarStorePending, RemovalTakesOffWhatWasFlushed) {
  // The snapshot holds 3 + 7 = 10. If 4 more arrive, pending is 14 and removal leaves 4, even
  // though time and price match the snapshot. A changed price keeps the entry alive with volume 0,
  // so the newer price still gets imported.
  const FlushCase cases[] = {
      {"unchanged entry goes", {}, false, 0, 0},
      // Same date, time and price: the old rule dropped this tick's volume.
      {"same time and price, new volume stays with that volume",
       {tick("SYM", k0915 + 1, 100.0, 4)}, true, 4, 100.0},
      // The old rule re-imported the flushed 10 along with the new 6.
      {"new time keeps only the new volume", {tick("SYM", k0915 + 5, 100.0, 6)}, true, 6, 100.0},
      {"new price without volume stays with 0", {tick("SYM", k0915 + 1, 101.0, 0)}, true, 0, 101.0},
      {"several later ticks add up", {tick("SYM", k0915 + 2, 99.0, 1), tick("SYM", k0915 + 3, 98.0, 2)},
       true, 3, 98.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BarStore store(4);
    store.apply_tick(tick("SYM", k0915, 100.0, 3));
    store.apply_tick(tick("SYM", k0915 + 1, 100.0, 7));
    const auto snapshot = store.snapshot_pending();
    ASSERT_EQ(snapshot.size(), 1u);
    ASSERT_EQ(snapshot[0].second.volume, 10u);
    // These ticks stand for trading that goes on while the import runs, after the snapshot was
    // copied.
    for (const auto& t : c.later) store.apply_tick(t);
    store.remove_pending_if_unchanged(snapshot[0].first, snapshot[0].second);
    const auto after = store.snapshot_pending();
    EXPECT_EQ(store.pending_len(), c.stays ? 1u : 0u);
    // The size is tested again because a failed EXPECT does not stop the test, and after[0] needs
    // an element.
    if (c.stays && after.size() == 1) {
      EXPECT_EQ(after[0].second.volume, c.volume);
      EXPECT_EQ(after[0].second.tick.last_price, c.price);
    }
  }
}

TEST(BarStorePending, RemovalEdgeCases) {
  BarStore store(4);
  PendingTick flushed{tick("SYM", k0915, 1.0), 5};
  store.remove_pending_if_unchanged("SYM", flushed);  // nothing pending: no effect
  EXPECT_EQ(store.pending_len(), 0u);

  store.apply_tick(tick("SYM", k0915, 1.0, 2));
  // 2 - 50 is held at 0. An unsigned wrap would leave a huge volume to be imported by the next
  // flush.
  flushed.volume = 50;  // more than is pending: saturates at 0, never wraps
  store.remove_pending_if_unchanged("SYM", flushed);
  ASSERT_EQ(store.pending_len(), 1u);
  EXPECT_EQ(store.snapshot_pending()[0].second.volume, 0u);

  store.apply_tick(tick("OTHER", k0915, 1.0, 2));
  EXPECT_EQ(store.pending_len(), 2u);
}

// Random ticks and flushes interleaved: the imported volumes plus what is
// still pending equal everything traded, for every symbol.
TEST(BarStorePending, EveryQuantityIsImportedOnce) {
  BarStore store(4);
  // The fixed seed makes runs of one build repeat, so a failure can be reproduced.
  std::mt19937 rng(12345);
  const std::vector<std::string> symbols{"A", "B", "C"};
  std::map<std::string, std::uint64_t> traded, imported;
  for (int round = 0; round < 300; ++round) {
    // Zero to three ticks, so some rounds add nothing before their snapshot.
    const int ticks_before = static_cast<int>(rng() % 4);
    for (int i = 0; i < ticks_before; ++i) {
      const auto& s = symbols[rng() % symbols.size()];
      // Quantities run from 0 to 4 and no cumulative volume is passed, so the store should count
      // each one in full and traded is the exact expected sum.
      const std::uint64_t qty = rng() % 5;
      // Few distinct times and prices, so same-text collisions are common.
      store.apply_tick(tick(s, k0915 + static_cast<std::int64_t>(rng() % 3), 100.0 + (rng() % 2), qty));
      traded[s] += qty;
    }
    const auto snapshot = store.snapshot_pending();
    const int ticks_during = static_cast<int>(rng() % 3);
    for (int i = 0; i < ticks_during; ++i) {
      const auto& s = symbols[rng() % symbols.size()];
      const std::uint64_t qty = rng() % 5;
      // These ticks fall between snapshot and removal. Removing the entry outright would lose
      // their volume, and keeping it whole would import the snapshot's volume twice.
      store.apply_tick(tick(s, k0915 + static_cast<std::int64_t>(rng() % 3), 100.0 + (rng() % 2), qty));
      traded[s] += qty;
    }
    for (const auto& [s, entry] : snapshot) {
      // Counts the volume as imported from the snapshot's copy, then hands the same copy back so
      // that exactly this amount is taken off.
      imported[s] += entry.volume;
      store.remove_pending_if_unchanged(s, entry);
    }
  }
  // What the last round left behind has not been imported yet; without it the totals would fall
  // short.
  for (const auto& [s, entry] : store.snapshot_pending()) imported[s] += entry.volume;
  // Map equality compares the symbols as well as the sums.
  EXPECT_EQ(imported, traded);
}

TEST(BarStoreConcurrency, ReadersNeverSeeAHalfBuiltList) {
  BarStore store(2);
  std::atomic<bool> done{false};
  // The reader thread only counts violations; the main thread checks the count after the join.
  std::atomic<int> bad{0};
  std::thread reader([&] {
    while (!done.load()) {
      const auto bars = store.get_bars("SYM", 0);
      // Strict ascent is the sign of a whole list: a duplicate or misplaced start time would mean
      // that a merge or an append was seen halfway.
      for (std::size_t i = 1; i < bars.size(); ++i) {
        if (bars[i - 1].time_secs >= bars[i].time_secs) bad.fetch_add(1);
      }
      (void)store.snapshot_pending();
      (void)store.latest_tick("SYM");
    }
  });
  std::thread merger([&] {
    // Start times lie 1 to 50 minutes before 09:15, ahead of the live bars. The first 50 merges
    // can insert new bars and the later ones replace them, so the list changes at its front while
    // ticks extend its end.
    for (int i = 0; i < 200; ++i) store.merge_bars("SYM", {bar_at(k0915 - 60 * (i % 50 + 1), 5)});
  });
  // One tick per second for 20000 s spreads over 334 minutes, so the list keeps growing while it
  // is read.
  for (int i = 0; i < 20000; ++i) store.apply_tick(tick("SYM", k0915 + i, 1.0 + i % 7, 1));
  merger.join();
  // Set only after both writers have finished, so the reader keeps going for as long as they run;
  // without it the join below would never return.
  done = true;
  reader.join();
  EXPECT_EQ(bad.load(), 0);
  // Merged bars do not count as ticks, so the total is that of the loop alone.
  EXPECT_EQ(store.tick_count(), 20000u);
}

}  // namespace
}  // namespace tarvine
