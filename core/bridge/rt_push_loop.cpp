/*
 * Runs a timed loop that hands pending store entries to a blocking worker. The setting is clamped
 * by rt_push_period, and the short overload only adds the default host. The stop flag is polled,
 * so raising it takes effect once the current sleep or flush ends.
 */
#include "core/bridge/rt_push_loop.h"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>

#include "core/bridge/ole_import.h"

namespace tarvine {

std::chrono::milliseconds rt_push_period(std::uint64_t ole_push_interval_ms) {
  const auto floor = static_cast<std::uint64_t>(kMinRtPushPeriod.count());
  // A setting of 50 gives 200 ms, and 100,000,000 gives 86,400,000 ms.
  return std::chrono::milliseconds(static_cast<std::chrono::milliseconds::rep>(
      std::min<std::uint64_t>(std::max(ole_push_interval_ms, floor), 86'400'000)));
}

boost::asio::awaitable<void> rt_push_loop(Runtime& runtime, std::chrono::milliseconds period,
                                          std::shared_ptr<BarStore> store, AmiBrokerHost host,
                                          StopFlag stop) {
  period = std::max(period, kMinRtPushPeriod);
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor);
  while (!is_raised(stop)) {
    timer.expires_after(period);
    co_await timer.async_wait(boost::asio::use_awaitable);
    // Tested again so that a stop raised during the sleep does not start one more flush.
    if (is_raised(stop)) break;
    if (store->pending_len() == 0) continue;
    // Capturing by reference works because this coroutine's frame holds store and host while it
    // waits for the worker.
    try {
      (void)co_await runtime.run_blocking([&store, &host] { return flush_rt_batch(*store, host); });
    } catch (...) {
      // A failed worker is like a failed flush: the entries stay for next time.
    }
  }
}

boost::asio::awaitable<void> rt_push_loop(Runtime& runtime, std::chrono::milliseconds period,
                                          std::shared_ptr<BarStore> store) {
  co_await rt_push_loop(runtime, period, std::move(store), default_amibroker_host());
}

}  // namespace tarvine
