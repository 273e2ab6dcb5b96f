// TarvineFeeder: one window over the live feed and the AmiBroker bridge.
//
// TARVINE_SCREENSHOT=<file.png> renders a few frames, writes the last one
// and exits (the smoke test); TARVINE_SCREENSHOT_FRAMES sets how many and
// TARVINE_SCREENSHOT_TAB (0 to 4) the tab shown.
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include <fmt/format.h>

#include "core/base/version.h"
#include "feeder/app.h"
#include "feeder/assets/embedded.h"
#include "feeder/assets/image_scale.h"
#include "feeder/runtime_tasks.h"
#include "feeder/single_instance.h"
#include "feeder/tray/tray.h"
#include "feeder/window_shell.h"

namespace {

using namespace tarvine;

// The window's repaint request, set once the window exists; the instance
// listener may fire before that.
class RepaintSlot {
 public:
  void set(std::function<void()> f) {
    std::lock_guard lock(mutex_);
    repaint_ = std::move(f);
  }
  void fire() {
    std::lock_guard lock(mutex_);
    if (repaint_) repaint_();
  }

 private:
  std::mutex mutex_;
  std::function<void()> repaint_;
};

std::optional<ScreenshotRequest> screenshot_request() {
  const char* file = std::getenv("TARVINE_SCREENSHOT");
  if (!file || !*file) return std::nullopt;
  ScreenshotRequest request;
  request.file = file;
  if (const char* frames = std::getenv("TARVINE_SCREENSHOT_FRAMES")) {
    const int n = std::atoi(frames);
    if (n > 0) request.frames = n;
  }
  return request;
}

int run() {
  AppEnvironment env = system_app_environment();
  const std::optional<std::filesystem::path> data = data_folder(env.folders);
  const std::string title =
      fmt::format("Tarvine v{} \xE2\x80\x94 AmiBroker Multi-Broker Real-Time ZuriZure", kVersion);

  auto [raise_tx, raise_rx] = make_channel<TrayCommand>();
  auto repaint = std::make_shared<RepaintSlot>();
  InstanceClaim claim = claim_single_instance(data, title, [raise_tx, repaint] {
    raise_tx.send(TrayCommand::Show);
    repaint->fire();
  });
  if (claim.another_running) return 0;

  WindowOptions options;
  options.app_name = "Tarvine AmiBroker ZuriZure";
  options.title = title;
  options.icon = window_icon_images;
  auto shell = WindowShell::open(options);
  if (!shell) {
    std::fprintf(stderr, "%s\n", shell.error().c_str());
    return 1;
  }
  repaint->set((*shell)->repaint_request());

  AppServices services;
  services.env = std::move(env);
  services.make_starter = [data](Runtime& runtime) {
    return make_runtime_task_starter(runtime, data);
  };
  services.window = shell->get();
  services.instance_rx = std::move(raise_rx);
  services.ui_scale = (*shell)->ui_scale();
  // Before the start-up tasks; without a tray the window is never hidden.
  TrayStart tray =
      spawn_tray(make_system_tray_host(embedded_window_icon_png()), (*shell)->repaint_request());
  services.tray_rx = std::move(tray.rx);
  services.tray_shared = std::move(tray.shared);
  auto app = FeederApp::create(std::move(services));
  if (!app) {
    std::fprintf(stderr, "%s\n", app.error().c_str());
    return 1;
  }

  FeederApp& feeder = **app;
  (*shell)->on_rescale([&feeder](float scale) { feeder.rescale(scale); });
  if (const char* tab = std::getenv("TARVINE_SCREENSHOT_TAB")) {
    const int index = std::atoi(tab);
    if (index >= 0 && index < 5) feeder.selected_tab = static_cast<MainTab>(index);
  }
  const Status ran = (*shell)->run([&feeder] { feeder.update(); }, screenshot_request());
  feeder.on_exit();
  feeder.close_tray();
  if (!ran) std::fprintf(stderr, "%s\n", ran.error().c_str());
  // Tasks may sit in a broker request for seconds: end now rather than wait.
  std::fflush(nullptr);
  std::_Exit(ran ? 0 : 1);
}

}  // namespace

int main() { return run(); }
