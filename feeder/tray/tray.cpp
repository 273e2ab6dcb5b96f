/*
 * Runs the tray on a detached thread and reports back whether it exists. spawn_tray builds the
 * channel and the link, starts the thread and blocks on a future; run_tray_thread answers it once
 * the window is created or has failed, then adds the icon and pumps messages. The two sides share
 * the TrayShared cell and the channel.
 */
#include "feeder/tray/tray.h"

#include <future>
#include <system_error>
#include <thread>

namespace tarvine {

void run_tray_thread(TrayHost& host, TrayLink link, TrayShared& shared,
                     const std::function<void(bool has_tray)>& ready) {
  name_tray_thread();
  const std::uintptr_t window = host.create_window();
  if (window == 0) {
    ready(false);
    return;
  }
  // Stored before `ready` is called, so the handle is already readable when spawn_tray returns.
  shared.hwnd.store(window);
  ready(true);
  host.add_icon(std::move(link));
  host.run();
}

TrayStart spawn_tray(std::unique_ptr<TrayHost> host, std::function<void()> repaint) {
  TrayStart start;
  if (!host) return start;
  auto [tx, rx] = make_channel<TrayCommand>();
  TrayLink link([tx = std::move(tx)](TrayCommand command) { tx.send(command); },
                std::move(repaint),
                [shared = std::weak_ptr<TrayShared>(start.shared)](bool shown) {
                  if (auto cell = shared.lock()) cell->icon_shown.store(shown);
                });
  // Shared by both threads, so the promise outlives set_value even if the waiting side wakes and
  // returns first.
  auto ready = std::make_shared<std::promise<bool>>();
  std::future<bool> has_tray = ready->get_future();
  try {
    std::thread([host = std::move(host), link = std::move(link), shared = start.shared,
                 ready]() mutable {
      run_tray_thread(*host, std::move(link), *shared,
                      [&ready](bool ok) { ready->set_value(ok); });
      // The thread lets go of the handle cell, then of the window, the icon
      // and the link.
      shared.reset();
      host.reset();
    }).detach();
  } catch (const std::system_error&) {
    return start;  // no thread: no tray, silently
  }
  if (has_tray.get()) start.rx = std::move(rx);
  return start;
}

}  // namespace tarvine
