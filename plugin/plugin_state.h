#pragma once
// The state one loaded plugin shares between AmiBroker's threads and its
// stream listener. A running listener keeps the library loaded, so this state
// is never torn down under it.

#include <atomic>
#include <mutex>

namespace tarvine::plugin {

struct PluginState {
  std::atomic<bool> running{false};
  std::atomic<bool> connected{false};
  std::atomic<void*> host_window{nullptr};
  // Guards the hand-over between a listener that is ending and an Init that
  // wants one, so at most one listener ever runs.
  std::mutex lifecycle;
  bool listener_alive = false;  // under `lifecycle`
};

// Sets `running`; starts a listener unless one is still alive (it then simply
// carries on). Always succeeds from the host's point of view.
void start_listener(PluginState& state);
// Clears `running` and `connected`; the listener ends within a fraction of a second.
void stop_listener(PluginState& state);

// The listener's loop; returns once `running` is false.
void stream_listener(PluginState& state);

}  // namespace tarvine::plugin
