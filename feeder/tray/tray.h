#pragma once
// Starts the tray icon's own thread, "tarvine-tray", and hands the window
// side its command channel and the tray window's handle.

#include <functional>
#include <memory>
#include <optional>

#include "core/runtime/channel.h"
#include "feeder/tray/tray_host.h"
#include "feeder/window_messages.h"

namespace tarvine {

struct TrayStart {
  // 0 unless the tray window exists; the window side closes it at exit.
  std::shared_ptr<TrayShared> shared = std::make_shared<TrayShared>();
  // The icon's commands; none when there is no tray (no host, the thread
  // could not start, or the window could not be created), so that
  // minimizing never hides a window nothing could bring back.
  std::optional<Receiver<TrayCommand>> rx;
};

// Starts the detached tray thread on `host` and waits only until its window
// exists or has failed (never for the icon). `repaint` may be called from
// the tray thread at any time.
TrayStart spawn_tray(std::unique_ptr<TrayHost> host, std::function<void()> repaint);

// The thread's body: window, handle published, `ready` told whether there
// is a tray, icon, message loop.
void run_tray_thread(TrayHost& host, TrayLink link, TrayShared& shared,
                     const std::function<void(bool has_tray)>& ready);

}  // namespace tarvine
