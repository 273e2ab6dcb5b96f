/*
 * Exercises the runtime that runs spawned coroutines and hands blocking functions to worker
 * threads, together with run_sync, which drives one coroutine to its end while the caller waits.
 * Values and exceptions must pass through run_blocking and run_sync back to the code that waits
 * for them. A spawned task has no one waiting for it, so its result travels through a channel.
 */
#include "core/runtime/runtime.h"
#include "core/runtime/channel.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>

namespace tarvine {
namespace {

using boost::asio::awaitable;

std::unique_ptr<Runtime> make_runtime() {
  auto r = Runtime::create(2, 2);
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error());
  return std::move(*r);
}

TEST(Runtime, RunBlockingRunsOffThreadAndResumesAtHome) {
  auto runtime = make_runtime();
  const auto home = std::this_thread::get_id();
  struct Seen {
    std::thread::id worker;
    std::thread::id resumed;
    Result<std::string> value;
  };
  auto seen = run_sync([&]() -> awaitable<Seen> {
    // Lives in the coroutine frame, so the worker thread can write it by reference while the
    // coroutine is suspended. It is read after the co_await has resumed.
    std::thread::id worker;
    // Result has no default state: the value travels without one.
    Result<std::string> value = co_await runtime->run_blocking([&worker]() -> Result<std::string> {
      worker = std::this_thread::get_id();
      return std::string("done");
    });
    co_return Seen{worker, std::this_thread::get_id(), std::move(value)};
  }());
  EXPECT_NE(seen.worker, home);
  EXPECT_EQ(seen.resumed, home);
  ASSERT_TRUE(seen.value.ok());
  EXPECT_EQ(*seen.value, "done");
}

TEST(Runtime, RunBlockingCarriesVoidAndExceptions) {
  auto runtime = make_runtime();
  bool ran = false;
  run_sync([&]() -> awaitable<void> { co_await runtime->run_blocking([&ran] { ran = true; }); }());
  EXPECT_TRUE(ran);
  auto caught = run_sync([&]() -> awaitable<std::string> {
    try {
      // Thrown on the worker, the exception must surface at this co_await. The explicit int is
      // needed because the body has no return to deduce it from.
      co_await runtime->run_blocking([]() -> int { throw std::runtime_error("boom"); });
    } catch (const std::runtime_error& e) {
      co_return std::string(e.what());
    }
    co_return std::string();
  }());
  EXPECT_EQ(caught, "boom");
}

TEST(Runtime, SpawnedTaskRunsAndAThrowingTaskIsContained) {
  auto runtime = make_runtime();
  auto [tx, rx] = make_channel<int>();
  // Nobody awaits this task, so its exception must neither end the process nor keep the next task
  // from running.
  runtime->spawn([]() -> awaitable<void> {
    throw std::runtime_error("task failed");
    // Never reached, but it makes the lambda a coroutine. Without it the throw would happen in the
    // call itself, before spawn got a task.
    co_return;
  }());
  runtime->spawn([](Sender<int> out, Runtime& rt) -> awaitable<void> {
    int v = co_await rt.run_blocking([] { return 41; });
    out.send(v + 1);
  }(tx, *runtime));
  { auto drop = std::move(tx); }
  // The task holds the last sender, so if it failed before sending, recv would return nothing
  // instead of waiting forever.
  auto got = run_sync([&]() -> awaitable<std::optional<int>> { co_return co_await rx.recv(); }());
  EXPECT_EQ(got, 42);
}

TEST(Runtime, StopIsIdempotentAndDestructionAfterStopIsFine) {
  auto runtime = make_runtime();
  runtime->stop();
  runtime->stop();
  // The destructor has to cope with a runtime that was already stopped.
  runtime.reset();
  auto defaults = Runtime::create();
  ASSERT_TRUE(defaults.ok());
}

TEST(RunSync, ReturnsValueAndRethrows) {
  EXPECT_EQ(run_sync([]() -> awaitable<int> { co_return 5; }()), 5);
  EXPECT_THROW(run_sync([]() -> awaitable<void> {
                 throw std::logic_error("x");
                 co_return;
               }()),
               std::logic_error);
}

}  // namespace
}  // namespace tarvine
