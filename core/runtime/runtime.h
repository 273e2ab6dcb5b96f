#pragma once
// The feeder's asynchronous runtime: an io_context served by several threads
// for coroutine tasks, and a separate pool for blocking work (curl, file
// I/O) so that such work never holds up the io threads.

#include "core/base/result.h"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/executor_work_guard.hpp>

#include "core/runtime/blocking.h"

#include <atomic>
#include <exception>
#include <memory>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace tarvine {

class Runtime {
 public:
  // io_threads 0 means one per hardware thread.
  static Result<std::unique_ptr<Runtime>> create(unsigned io_threads = 0,
                                                 unsigned blocking_threads = 4);

  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;
  ~Runtime();

  boost::asio::any_io_executor executor();
  boost::asio::thread_pool::executor_type blocking_executor();

  // Starts a detached task; an exception escaping it is dropped so that one
  // faulty task cannot end the program.
  void spawn(boost::asio::awaitable<void> task);

  // Runs f() on the blocking pool; the awaiting coroutine resumes on its own
  // executor with f's result (an exception from f is rethrown there).
  // g++ 12 destroys the captures of a lambda written inside a co_await
  // expression twice; name the lambda first:
  //   auto job = [x] { return work(x); };
  //   auto result = co_await runtime.run_blocking(std::move(job));
  template <class F>
  auto run_blocking(F f) -> boost::asio::awaitable<std::invoke_result_t<F>> {
    return detail::run_on_pool(pool_.get_executor(), std::move(f));
  }

  // Stops the io threads and the pool and joins them; idempotent.
  void stop();

 private:
  Runtime(unsigned io_threads, unsigned blocking_threads);
  void start(unsigned io_threads);

  boost::asio::io_context io_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
  boost::asio::thread_pool pool_;
  std::vector<std::thread> threads_;
  std::atomic<bool> stopped_{false};
};

namespace detail {
template <class T>
boost::asio::awaitable<void> store_result(boost::asio::awaitable<T> task, std::optional<T>& out) {
  out.emplace(co_await std::move(task));
}
}  // namespace detail

// Runs a coroutine to completion on a private io_context in the calling
// thread (tests, one-off tools). An exception from the task is rethrown.
template <class T>
T run_sync(boost::asio::awaitable<T> task) {
  boost::asio::io_context io;
  std::exception_ptr error;
  std::optional<T> result;
  boost::asio::co_spawn(io, detail::store_result<T>(std::move(task), result),
                        [&error](std::exception_ptr e) { error = e; });
  io.run();
  if (error) std::rethrow_exception(error);
  return std::move(*result);
}

inline void run_sync(boost::asio::awaitable<void> task) {
  boost::asio::io_context io;
  std::exception_ptr error;
  boost::asio::co_spawn(io, std::move(task), [&error](std::exception_ptr e) { error = e; });
  io.run();
  if (error) std::rethrow_exception(error);
}

}  // namespace tarvine
