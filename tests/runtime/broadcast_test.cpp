/*
 * Exercises a broadcast queue in which several receivers read the same stream at their own pace
 * from a buffer of limited size. Plain reads use try_recv, whose item kind tells a value, an empty
 * queue, a lag and a close apart. Coroutine reads use recv, driven by run_sync on the test thread
 * or by tasks spawned on a Runtime. The stream closes once the last sender copy is destroyed, so
 * the tests end a sender by moving it into a short scope or into a thread.
 */
#include "core/runtime/broadcast.h"
#include "core/runtime/channel.h"
#include "core/runtime/runtime.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace tarvine {
namespace {

using boost::asio::awaitable;
using Kind = BroadcastItem<int>::Kind;

// The item that ends the loop is taken and dropped. A Lagged report would also end the drain
// early, so callers that expect one must read it first.
std::vector<int> drain_values(BroadcastReceiver<int>& rx) {
  std::vector<int> out;
  for (auto item = rx.try_recv(); item.kind == Kind::Value; item = rx.try_recv()) out.push_back(*item.value);
  return out;
}

TEST(Broadcast, EachReceiverSeesWhatWasSentAfterItSubscribed) {
  auto [tx, first] = make_broadcast<int>(16);
  tx.send(1);
  auto second = tx.subscribe();
  tx.send(2);
  tx.send(3);
  EXPECT_EQ(tx.receiver_count(), 2u);
  EXPECT_EQ(drain_values(first), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(drain_values(second), (std::vector<int>{2, 3}));
  EXPECT_EQ(first.try_recv().kind, Kind::Empty);
}

TEST(Broadcast, ReceiverTooFarBehindIsToldHowManyItLostThenContinues) {
  // A receiver can lag by at most the capacity of 4. With sent = 10 the values 0 to 9 go out, 0 to
  // 5 are overwritten, skipped is 6 and reading resumes at 6.
  const struct {
    int sent;
    std::uint64_t skipped;  // 0: no lag expected
    int first_value;
  } cases[] = {
      {4, 0, 0},   // exactly capacity behind: nothing lost
      {5, 1, 1},
      {10, 6, 6},
  };
  for (const auto& c : cases) {
    auto [tx, rx] = make_broadcast<int>(4);
    for (int i = 0; i < c.sent; ++i) tx.send(i);
    auto item = rx.try_recv();
    if (c.skipped > 0) {
      EXPECT_EQ(item.kind, Kind::Lagged) << c.sent;
      EXPECT_EQ(item.skipped, c.skipped) << c.sent;
      // The Lagged item carries a count and no value; the next read gives the oldest value still
      // kept.
      item = rx.try_recv();
    }
    ASSERT_EQ(item.kind, Kind::Value) << c.sent;
    EXPECT_EQ(*item.value, c.first_value) << c.sent;
    auto rest = drain_values(rx);
    // Four values were kept and one is already read, so three remain, ending with the last one
    // sent.
    EXPECT_EQ(rest.size(), 3u) << c.sent;
    EXPECT_EQ(rest.back(), c.sent - 1) << c.sent;
  }
}

TEST(Broadcast, ClosesWhenEverySenderIsGoneAfterKeptValues) {
  auto [tx, rx] = make_broadcast<int>(8);
  auto copy = tx;
  tx.send(7);
  { auto drop = std::move(tx); }
  EXPECT_EQ(rx.try_recv().kind, Kind::Value);
  EXPECT_EQ(rx.try_recv().kind, Kind::Empty) << "a sender copy is still alive";
  // Sent just before the last sender goes away: it must still come out ahead of Closed.
  copy.send(8);
  { auto drop = std::move(copy); }
  // The coroutine uses the lambda's captures, so the temporary lambda must outlive it. It does,
  // because run_sync returns before the full expression ends.
  auto got = run_sync([&]() -> awaitable<std::vector<BroadcastItem<int>>> {
    std::vector<BroadcastItem<int>> items;
    items.push_back(co_await rx.recv());
    items.push_back(co_await rx.recv());
    co_return items;
  }());
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].kind, Kind::Value);
  EXPECT_EQ(*got[0].value, 8);
  EXPECT_EQ(got[1].kind, Kind::Closed);
}

TEST(Broadcast, SeveralWaitingReceiversGetEveryValueFromAnotherThread) {
  auto runtime = Runtime::create(3, 1);
  ASSERT_TRUE(runtime.ok());
  // The capacity exceeds the 1000 values sent, so no receiver can lag however the threads are
  // scheduled. The loop below would pass over a Lagged item and end with too small a sum.
  auto [tx, rx0] = make_broadcast<int>(2048);
  std::vector<BroadcastReceiver<int>> receivers;
  receivers.push_back(std::move(rx0));
  receivers.push_back(tx.subscribe());
  receivers.push_back(tx.subscribe());
  // An optional tells a task that never stored its sum from one that summed to zero.
  std::vector<std::optional<long>> sums(receivers.size());
  auto [done_tx, done_rx] = make_channel<int>();
  // The spawned lambda captures nothing, since it is destroyed at the end of the statement while
  // its task runs on. What the task needs comes in as parameters, which live in the coroutine
  // frame. The sum is a reference into sums, which is not resized after this point.
  for (std::size_t i = 0; i < receivers.size(); ++i) {
    (*runtime)->spawn([](BroadcastReceiver<int> rx, std::optional<long>& sum, Sender<int> done) -> awaitable<void> {
      long total = 0;
      for (;;) {
        auto item = co_await rx.recv();
        if (item.kind == Kind::Closed) break;
        if (item.kind == Kind::Value) total += *item.value;
      }
      sum = total;
      done.send(1);
    }(std::move(receivers[i]), sums[i], done_tx));
  }
  { auto drop = std::move(done_tx); }
  // The thread owns the last sender, so its end closes the broadcast and lets the three loops
  // finish.
  std::thread([sender = std::move(tx)] {
    for (int i = 1; i <= 1000; ++i) sender.send(i);
  }).join();
  int finished = 0;
  while (run_sync([&]() -> awaitable<std::optional<int>> { co_return co_await done_rx.recv(); }())) ++finished;
  EXPECT_EQ(finished, 3);
  // 1 + 2 + ... + 1000 = 1000 * 1001 / 2 = 500500. The sums are read after the done channel has
  // closed, when the tasks have finished writing them.
  for (const auto& s : sums) EXPECT_EQ(s, 500500);
}

}  // namespace
}  // namespace tarvine

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace tarvine {
namespace {

using namespace std::chrono_literals;
using namespace boost::asio::experimental::awaitable_operators;

TEST(Broadcast, RecvLosingARaceToATimerIsCancelled) {
  auto [tx, rx] = make_broadcast<int>(4);
  auto other = tx.subscribe();
  auto result = run_sync([&]() -> awaitable<std::size_t> {
    boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, 20ms);
    // Operator || cancels the loser and waits for it to end, so a recv that ignored cancellation
    // would hang here. Index 0 is recv, 1 the timer.
    auto either = co_await (rx.recv() || timer.async_wait(boost::asio::use_awaitable));
    co_return either.index();
  }());
  EXPECT_EQ(result, 1u);
  tx.send(9);
  EXPECT_EQ(*rx.try_recv().value, 9);
  EXPECT_EQ(*other.try_recv().value, 9);
}

}  // namespace
}  // namespace tarvine
