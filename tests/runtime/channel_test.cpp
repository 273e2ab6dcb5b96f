/*
 * Exercises a channel in which many senders, on any thread, feed one receiver. Values queue up
 * until the receiver takes them with try_recv, with recv in a coroutine, or with recv_for and a
 * time limit. The stream ends when the last sender is gone and the queue is empty, so the tests
 * choose the moment of the end by moving a sender into a short scope, resetting an optional or
 * letting a thread finish. Results from coroutines come back through run_sync or a second channel.
 */
#include "core/runtime/channel.h"
#include "core/runtime/runtime.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace tarvine {
namespace {

using boost::asio::awaitable;

TEST(Channel, TryRecvDrainsInOrderThenReportsNothing) {
  auto [tx, rx] = make_channel<std::string>();
  tx.send("a");
  tx.send("b");
  EXPECT_EQ(rx.try_recv(), "a");
  EXPECT_EQ(rx.try_recv(), "b");
  // An empty queue is not the end of the stream: the value sent next still arrives.
  EXPECT_EQ(rx.try_recv(), std::nullopt);
  tx.send("c");
  EXPECT_EQ(rx.try_recv(), "c");
}

TEST(Channel, SendToDroppedReceiverIsSilentlyDropped) {
  auto [tx, rx] = make_channel<int>();
  EXPECT_TRUE(tx.receiver_alive());
  { auto gone = std::move(rx); }
  tx.send(1);
  EXPECT_FALSE(tx.receiver_alive());
}

TEST(Channel, RecvEndsOnlyAfterEverySenderIsGoneAndQueueIsEmpty) {
  auto [tx, rx] = make_channel<int>();
  // The optional lets the test destroy this copy at a chosen moment.
  std::optional<Sender<int>> copy(tx);
  tx.send(1);
  { auto moved = std::move(tx); }
  copy->send(2);
  EXPECT_TRUE(rx.has_senders());
  copy.reset();
  // Both values are still queued here, so has_senders turning false does not mean that reading is
  // over.
  EXPECT_FALSE(rx.has_senders());
  auto got = run_sync([&]() -> awaitable<std::vector<int>> {
    std::vector<int> seen;
    while (auto v = co_await rx.recv()) seen.push_back(*v);
    co_return seen;
  }());
  EXPECT_EQ(got, (std::vector<int>{1, 2}));
}

TEST(Channel, RecvWaitsForOtherThreadsAndResumesOnItsOwnThread) {
  auto [tx, rx] = make_channel<int>();
  constexpr int kProducers = 4;
  constexpr int kEach = 2000;
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p) {
    // Each thread owns a sender copy that dies with it. As tx is dropped after the loop, the
    // channel closes when the last producer ends, and that ends the receiving loop.
    producers.emplace_back([p, sender = tx] {
      // Producer p sends p * 2000 to p * 2000 + 1999, so dividing by kEach gives the producer
      // back: 4001 / 2000 = 2.
      for (int i = 0; i < kEach; ++i) sender.send(p * kEach + i);
    });
  }
  { auto drop = std::move(tx); }
  const auto home = std::this_thread::get_id();
  bool always_home = true;
  auto got = run_sync([&]() -> awaitable<std::vector<int>> {
    std::vector<int> seen;
    while (auto v = co_await rx.recv()) {
      // The producers send from other threads, but the waiting coroutine must resume on the thread
      // that called run_sync.
      always_home = always_home && std::this_thread::get_id() == home;
      seen.push_back(*v);
    }
    co_return seen;
  }());
  for (auto& t : producers) t.join();
  EXPECT_TRUE(always_home);
  ASSERT_EQ(got.size(), static_cast<std::size_t>(kProducers * kEach));
  // Producers interleave freely, so order is checked for each one alone. The start value -1 lies
  // below the smallest value, 0.
  std::vector<int> last(kProducers, -1);
  for (int v : got) {
    const int p = v / kEach;
    EXPECT_GT(v, last[p]) << "values of one producer arrive in order";
    last[p] = v;
  }
}

TEST(Channel, TaskOnRuntimeReceivesFromPlainThread) {
  auto runtime = Runtime::create(2, 1);
  ASSERT_TRUE(runtime.ok());
  auto [tx, rx] = make_channel<int>();
  // Brings the task's sum back. done_tx stays alive in the test, so the recv below ends on the sum
  // itself and not on a close.
  auto [done_tx, done_rx] = make_channel<int>();
  (*runtime)->spawn([](Receiver<int> in, Sender<int> out) -> awaitable<void> {
    int sum = 0;
    while (auto v = co_await in.recv()) sum += *v;
    out.send(sum);
  }(std::move(rx), done_tx));
  // When the thread ends, its sender goes too; that ends the task's loop and makes it send 100 *
  // 101 / 2 = 5050.
  std::thread([sender = std::move(tx)] {
    for (int i = 1; i <= 100; ++i) sender.send(i);
  }).join();
  auto total = run_sync([&]() -> awaitable<std::optional<int>> { co_return co_await done_rx.recv(); }());
  EXPECT_EQ(total, 5050);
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

TEST(Channel, RecvForTimesOutThenDeliversThenCloses) {
  auto [tx, rx] = make_channel<int>();
  using K = Receiver<int>::Timed::Kind;
  // Held in an optional so that the coroutine can destroy the sender halfway through.
  std::optional<Sender<int>> sender(std::move(tx));
  std::thread late;
  auto kinds = run_sync([&]() -> awaitable<std::vector<int>> {
    // One code for each phase: -1 for the timeout, 7 for the value, -2 for the close. A 0 marks a
    // wrong outcome.
    std::vector<int> out;
    auto first = co_await rx.recv_for(20ms);
    out.push_back(first.kind == K::Timeout ? -1 : 0);
    late = std::thread([&] { sender->send(7); });
    // The 60 seconds are an upper bound; the wait ends as soon as the thread has sent.
    auto second = co_await rx.recv_for(60s);
    out.push_back(second.kind == K::Value ? *second.value : 0);
    // The join must come before the reset, because the thread reaches the same optional by
    // reference.
    late.join();
    sender.reset();
    auto third = co_await rx.recv_for(60s);
    out.push_back(third.kind == K::Closed ? -2 : 0);
    co_return out;
  }());
  EXPECT_EQ(kinds, (std::vector<int>{-1, 7, -2}));
}

TEST(Channel, RecvLosingARaceToATimerIsCancelledAndTakesNothing) {
  auto [tx, rx] = make_channel<int>();
  auto result = run_sync([&]() -> awaitable<std::size_t> {
    boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, 20ms);
    // The losing recv is cancelled and must finish before this line returns; index 1 means that
    // the timer won.
    auto either = co_await (rx.recv() || timer.async_wait(boost::asio::use_awaitable));
    co_return either.index();
  }());
  EXPECT_EQ(result, 1u) << "the timer won and the wait did not hang";
  // The cancelled wait must not swallow a later value, so the next reader has to find this one.
  tx.send(3);
  EXPECT_EQ(rx.try_recv(), 3);
}

}  // namespace
}  // namespace tarvine
