#include "core/runtime/runtime.h"

#include <boost/asio/detached.hpp>

#include <algorithm>
#include <system_error>

namespace tarvine {

Runtime::Runtime(unsigned /*io_threads*/, unsigned blocking_threads)
    : work_(boost::asio::make_work_guard(io_)), pool_(std::max(1u, blocking_threads)) {}

Result<std::unique_ptr<Runtime>> Runtime::create(unsigned io_threads, unsigned blocking_threads) {
  if (io_threads == 0) io_threads = std::max(1u, std::thread::hardware_concurrency());
  try {
    std::unique_ptr<Runtime> runtime(new Runtime(io_threads, blocking_threads));
    runtime->start(io_threads);
    return runtime;
  } catch (const std::exception& e) {
    return fail(std::string("could not start the runtime: ") + e.what());
  }
}

void Runtime::start(unsigned io_threads) {
  threads_.reserve(io_threads);
  for (unsigned i = 0; i < io_threads; ++i) {
    threads_.emplace_back([this] {
      // A task's exception is caught in spawn(); anything else that escapes
      // a handler must not end the thread while work remains.
      for (;;) {
        try {
          io_.run();
          return;
        } catch (...) {
        }
      }
    });
  }
}

Runtime::~Runtime() { stop(); }

boost::asio::any_io_executor Runtime::executor() { return io_.get_executor(); }

boost::asio::thread_pool::executor_type Runtime::blocking_executor() {
  return pool_.get_executor();
}

void Runtime::spawn(boost::asio::awaitable<void> task) {
  boost::asio::co_spawn(io_, std::move(task), [](std::exception_ptr) {});
}

void Runtime::stop() {
  if (stopped_.exchange(true)) return;
  work_.reset();
  io_.stop();
  for (auto& t : threads_) {
    if (!t.joinable()) continue;
    // stop() from inside a task: that thread leaves run() on its own.
    if (t.get_id() == std::this_thread::get_id()) {
      t.detach();
    } else {
      t.join();
    }
  }
  pool_.stop();
  pool_.join();
}

}  // namespace tarvine
