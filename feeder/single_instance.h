#pragma once
// One feeder per user: the plugin starts a feeder on every settings
// notification, and two at once would race on config.json and the plugin
// port. The first claims a per-user lock and listens for "come forward"
// requests; a later one asks the first to come forward and exits.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

namespace tarvine {

class InstanceGuard {
 public:
  virtual ~InstanceGuard() = default;
};

struct InstanceClaim {
  // Held for the life of the program by the first feeder; empty when no
  // per-user lock could be set up (the feeder then runs unguarded).
  std::unique_ptr<InstanceGuard> guard;
  // Another feeder of this user runs and was asked to come forward.
  bool another_running = false;
};

// `on_raise` runs on a background thread for every request of a later
// feeder; it should bring the window forward the way the tray's Show does,
// so the window's own state (hidden to the tray, minimized) stays in step.
// Linux keeps the lock in `data_folder`; Windows needs no folder.
InstanceClaim claim_single_instance(const std::optional<std::filesystem::path>& data_folder,
                                    std::function<void()> on_raise);

}  // namespace tarvine
