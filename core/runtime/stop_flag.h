#pragma once
// A stop request shared by the task that honours it and whoever may raise it.

#include <atomic>
#include <memory>

namespace tarvine {

using StopFlag = std::shared_ptr<std::atomic<bool>>;

inline StopFlag make_stop_flag() { return std::make_shared<std::atomic<bool>>(false); }

// A null flag is never raised, so callers that have no stop source can pass {}.
inline bool is_raised(const StopFlag& flag) {
  return flag && flag->load(std::memory_order_acquire);
}

inline void raise(const StopFlag& flag) {
  if (flag) flag->store(true, std::memory_order_release);
}

}  // namespace tarvine
