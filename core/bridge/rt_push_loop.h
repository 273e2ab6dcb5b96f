#pragma once
// The real-time push of the OLE route: every period, when ticks are
// pending, one flush into AmiBroker on a blocking worker. Flushes never
// overlap: the next sleep starts after the flush ends.

#include <chrono>
#include <cstdint>
#include <memory>

#include <boost/asio/awaitable.hpp>

#include "core/bridge/amibroker_host.h"
#include "core/bridge/bar_store.h"
#include "core/runtime/runtime.h"
#include "core/runtime/stop_flag.h"

namespace tarvine {

inline constexpr std::chrono::milliseconds kMinRtPushPeriod{200};

// max(ole_push_interval_ms, 200) milliseconds (at most a day, so a silly
// setting cannot overflow the timer).
std::chrono::milliseconds rt_push_period(std::uint64_t ole_push_interval_ms);

// Runs until `stop` is raised (the feeder passes none: it runs for the life
// of the process). Flush results are not logged; a failed flush leaves the
// entries pending for the next period.
boost::asio::awaitable<void> rt_push_loop(Runtime& runtime, std::chrono::milliseconds period,
                                          std::shared_ptr<BarStore> store, AmiBrokerHost host,
                                          StopFlag stop = {});
boost::asio::awaitable<void> rt_push_loop(Runtime& runtime, std::chrono::milliseconds period,
                                          std::shared_ptr<BarStore> store);

}  // namespace tarvine
