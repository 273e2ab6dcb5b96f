/*
 * Runs the tick router loop to its end, once with a receiver and a repaint callback and once with
 * neither. Ticks are queued and the sender is destroyed before the loop starts, so run_sync
 * returns when the queue is empty instead of waiting for more. The effects are then read from the
 * store and the broadcast.
 */
#include "core/bridge/tick_router.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/runtime/runtime.h"

namespace tarvine {
namespace {

TEST(TickRouter, AppliesInOrderAnnouncesAndEndsWhenSendersAreGone) {
  auto store = std::make_shared<BarStore>(4);
  auto [updates, receiver] = make_broadcast<std::string>(kSymbolUpdatesCapacity);
  auto [ticks, ticks_rx] = make_channel<LiveTick>();
  const std::vector<std::string> order{"A", "B", "A", "C"};
  for (std::size_t i = 0; i < order.size(); ++i) {
    LiveTick t;
    t.symbol = order[i];
    t.time_secs = 1705290300 + static_cast<std::int64_t>(i);
    t.last_price = 10.0 + static_cast<double>(i);
    t.last_qty = 1;
    ticks.send(t);
  }
  { auto gone = std::move(ticks); }  // the router ends once the queue is drained

  int repaints = 0;
  std::vector<std::uint64_t> counts_at_announce;
  run_sync(tick_router_loop(std::move(ticks_rx), store, updates, [&] {
    ++repaints;
    // Reading the count inside the callback shows that each tick is already stored when its
    // repaint is asked for.
    counts_at_announce.push_back(store->tick_count());
  }));

  EXPECT_EQ(store->tick_count(), 4u);
  EXPECT_EQ(repaints, 4);
  EXPECT_EQ(counts_at_announce, (std::vector<std::uint64_t>{1, 2, 3, 4}));
  for (const auto& expected : order) {
    auto item = receiver.try_recv();
    ASSERT_EQ(item.kind, BroadcastItem<std::string>::Kind::Value);
    EXPECT_EQ(*item.value, expected);
  }
  EXPECT_EQ(store->latest_tick("A")->last_price, 12.0);
  // Both A ticks (i = 0 and 2) fall in one minute, so a single bar sums their quantities, 1 + 1.
  EXPECT_EQ(store->get_bars("A", 0).at(0).volume, 2u);
}

TEST(TickRouter, WorksWithoutRepaintOrReceivers) {
  auto store = std::make_shared<BarStore>(4);
  // Keeping only the sender drops the receiver, so the announcement has no listener.
  BroadcastSender<std::string> updates = make_broadcast<std::string>(kSymbolUpdatesCapacity).first;
  auto [ticks, ticks_rx] = make_channel<LiveTick>();
  LiveTick t;
  t.symbol = "X";
  ticks.send(t);
  { auto gone = std::move(ticks); }
  run_sync(tick_router_loop(std::move(ticks_rx), store, updates, {}));
  EXPECT_EQ(store->tick_count(), 1u);
}

}  // namespace
}  // namespace tarvine
