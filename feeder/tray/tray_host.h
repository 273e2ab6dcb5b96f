#pragma once
// The system side of the tray icon: a hidden window with the notify icon and
// its message loop, all on the tray thread. Windows has one; elsewhere the
// system host reports that there is no tray, so the window is never hidden
// on minimize (nothing could bring it back).

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <utility>

#include "feeder/window_messages.h"

namespace tarvine {

// How the icon reaches the window side: a command on the channel (dropped
// when the window side is gone), then a repaint request in either case; and
// whether the icon is in the notification area.
class TrayLink {
 public:
  TrayLink(std::function<void(TrayCommand)> send, std::function<void()> repaint,
           std::function<void(bool shown)> icon_state = {})
      : send_(std::move(send)), repaint_(std::move(repaint)), icon_state_(std::move(icon_state)) {}

  void send(TrayCommand command) const {
    if (send_) send_(command);
    if (repaint_) repaint_();
  }
  void icon_shown(bool shown) const {
    if (icon_state_) icon_state_(shown);
  }

 private:
  std::function<void(TrayCommand)> send_;
  std::function<void()> repaint_;
  std::function<void(bool)> icon_state_;
};

class TrayHost {
 public:
  virtual ~TrayHost() = default;
  // Creates the hidden window; its handle, or 0 when there is no tray.
  virtual std::uintptr_t create_window() = 0;
  // Adds the icon and hands the link to the window, which keeps it until it
  // is destroyed and tells it whenever the icon comes or goes.
  virtual void add_icon(TrayLink link) = 0;
  // The message loop; returns once the window was closed.
  virtual void run() = 0;
};

// This system's tray; null when it has none. `icon_png` must outlive the
// host (the embedded icon does).
std::unique_ptr<TrayHost> make_system_tray_host(std::span<const unsigned char> icon_png);

// Gives the calling thread the tray thread's name, where the system keeps one.
void name_tray_thread();

}  // namespace tarvine
