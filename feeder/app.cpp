// Start-up in its fixed order, the exit hook and the environment of the real
// computer.
#include "feeder/app.h"

#include <algorithm>
#include <ctime>
#include <system_error>

#include <fmt/format.h>

#include "core/base/version.h"
#include "core/bridge/amibroker_detect.h"
#include "core/bridge/amibroker_host.h"
#include "core/bridge/rt_push_loop.h"
#include "core/config/config_file.h"
#include "core/platform/process_folders.h"
#include "core/updater/update_state.h"
#include "feeder/panels.h"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#endif

namespace tarvine {

namespace {

// probe_host_folder replaces the database path only while it still equals this text.
constexpr std::string_view kDefaultDbPath = "C:\\Program Files\\AmiBroker\\Data";

std::string local_hms_now() {
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
#ifdef _WIN32
  // The Windows function takes the result first and the time second, the reverse of localtime_r.
  localtime_s(&parts, &now);
#else
  localtime_r(&now, &parts);
#endif
  char text[16];
  // HH:MM:SS needs nine bytes with its terminator; n counts the eight characters without it.
  const std::size_t n = std::strftime(text, sizeof text, "%H:%M:%S", &parts);
  return std::string(text, n);
}

// Joins a folder text and a child name with the folder's own separator style.
std::string join_folder(const std::string& folder, std::string_view child) {
  if (folder.empty()) return std::string(child);
  const char last = folder.back();
  if (last == '\\' || last == '/') return folder + std::string(child);
  // A backslash anywhere marks the Windows style: "C:\Ami" and "Data" give "C:\Ami\Data", while
  // "/opt/ami" gives "/opt/ami/Data".
  const char sep = folder.find('\\') != std::string::npos ? '\\' : '/';
  return folder + sep + std::string(child);
}

}  // namespace

std::string_view broker_display(BrokerType broker) {
  switch (broker) {
    case BrokerType::dhan: return "DhanHQ";
    case BrokerType::fyers: return "FYERS";
    case BrokerType::upstox: return "Upstox";
    case BrokerType::aliceblue: return "AliceBlue";
    case BrokerType::kotak: return "Kotak Neo";
    case BrokerType::mstock: return "mStock";
    case BrokerType::zerodha: return "Zerodha";
  }
  // Reached only by a value outside the cases above. The switch has no default, so a compiler can
  // warn when a new broker is left out.
  return "Unknown";
}

AppEnvironment system_app_environment() {
  AppEnvironment env;
  env.folders = system_known_folders();
  env.protector = make_system_secret_protector(env.folders);
  env.broker_exe_exists = [](const std::string& folder) {
    std::error_code ec;
    // The error_code form reports failure instead of throwing, so a path that cannot be examined
    // counts as missing.
    const auto status = std::filesystem::status(path_from_utf8(join_folder(folder, "Broker.exe")), ec);
    return !ec && std::filesystem::exists(status);
  };
  env.first_detected_install = []() -> std::optional<std::string> {
    if (auto found = tarvine::first_detected_install()) return found->folder;
    return std::nullopt;
  };
  // The lambda keeps its own copy of the folders, so it does not depend on where env is moved
  // later.
  env.check_completed_update = [folders = env.folders](std::string_view running) {
    return tarvine::check_completed_update(update_state_path(folders), running);
  };
  env.local_time_hms = local_hms_now;
  env.today = [] { return ist::today(); };
  env.steady_now = [] { return std::chrono::steady_clock::now(); };
  // _Exit runs no destructors or exit handlers, so whatever must be saved or closed has to be done
  // before this call.
  env.exit_process = [](int code) { std::_Exit(code); };
  env.ole_route_available = windows_system_folder().has_value();
  return env;
}

// Moves the channels and the environment out of services but leaves make_starter, which create
// calls afterwards.
FeederApp::FeederApp(AppServices& services)
    : tray_rx(std::move(services.tray_rx)),
      tray_shared(std::move(services.tray_shared)),
      instance_rx(std::move(services.instance_rx)),
      ui_scale{ui_scale_for(services.ui_scale)},
      env_(std::move(services.env)),
      window_(services.window) {}

FeederApp::~FeederApp() {
  close_tray();
  // The tasks hold references into the starter's runtime: drop it first.
  starter_.reset();
}

void FeederApp::close_tray() {
  if (!tray_shared) return;
  // Taking the handle with exchange(0) means a second call, such as the destructor's after an
  // explicit close, posts nothing. PostMessageW only queues WM_CLOSE and does not wait for the
  // tray's window.
  const std::uintptr_t hwnd = tray_shared->hwnd.exchange(0);
#ifdef _WIN32
  if (hwnd != 0) PostMessageW(reinterpret_cast<HWND>(hwnd), WM_CLOSE, 0, 0);
#else
  (void)hwnd;  // no tray window on this system
#endif
}

void FeederApp::rescale(float scale) {
  const UiScale next{ui_scale_for(scale)};
  // Compared after ui_scale_for, so a change that yields the same UiScale skips the rebuild.
  if (next == ui_scale) return;
  ui_scale = next;
  install_look(*this);
}

// The order matters: the configuration is loaded before probe_host_folder edits it, the runtime
// exists before the starter that refers to it, and the bar store is made before startup hands it
// to the tasks.
Result<std::unique_ptr<FeederApp>> FeederApp::create(AppServices services) {
  if (!services.make_starter) return fail("The feeder was started without a task starter.");
  std::unique_ptr<FeederApp> app(new FeederApp(services));

  auto runtime = Runtime::create();
  if (!runtime) {
    return fail(fmt::format("The asynchronous runtime failed to start: {}", runtime.error()));
  }
  app->runtime = std::shared_ptr<Runtime>(std::move(*runtime));

  // Without a protector the stored file is not read and defaults are used; save() then refuses as
  // well.
  LoadedConfig loaded = app->env_.protector
                            ? load_config(app->env_.folders, *app->env_.protector)
                            : LoadedConfig{default_app_config(), {}, {}, {}};
  app->config = std::move(loaded.config);
  app->probe_host_folder();
  install_look(*app);
  app->bar_store = std::make_shared<BarStore>();

  std::unique_ptr<TaskStarter> starter = services.make_starter(*app->runtime);
  // startup ends by setting last_status to "Ready", so the messages below are logged after it to
  // remain as the status text.
  app->startup(std::move(starter));

  // A config.json that could not be read was moved aside, not overwritten:
  // say where, so the user can recover it.
  if (loaded.moved_aside) {
    app->log(fmt::format("config.json could not be read; it was kept as {} and default settings "
                         "are in use.",
                         utf8_from_path(*loaded.moved_aside)));
  } else if (!loaded.move_aside_error.empty()) {
    app->log(fmt::format("config.json could not be read and could not be kept aside: {}",
                         loaded.move_aside_error));
  }
  if (loaded.secrets_kept_in) {
    app->log(fmt::format("Saved secrets in config.json could not be opened; a copy of the file "
                         "was kept as {}.",
                         utf8_from_path(*loaded.secrets_kept_in)));
  }
  return app;
}

// Keeps the configured folder when Broker.exe is there; otherwise takes the first detected
// installation and saves it. A database path that differs from the default is left as it is.
void FeederApp::probe_host_folder() {
  if (env_.broker_exe_exists && env_.broker_exe_exists(config.amibroker_path)) return;
  if (!env_.first_detected_install) return;
  const std::optional<std::string> found = env_.first_detected_install();
  if (!found) return;
  if (config.amibroker_db_path == kDefaultDbPath) {
    config.amibroker_db_path = join_folder(*found, "Data");
  }
  config.amibroker_path = *found;
  (void)save();
}

void FeederApp::startup(std::unique_ptr<TaskStarter> starter) {
  starter_ = std::move(starter);

  std::optional<std::string> upgraded;
  if (env_.check_completed_update) upgraded = env_.check_completed_update(kVersion);

  const RepaintRequest repaint = window_ ? window_->repaint_request() : RepaintRequest{};
  // The receiver is moved to the router, and the emptied optional is then reset to show it is
  // gone; startup can therefore run only once.
  starter_->tick_router(std::move(*tick_rx_for_router), bar_store, symbol_updates, repaint);
  tick_rx_for_router.reset();
  starter_->startup_master_check({active_credentials(), config.active_broker, scrip_tx, log_tx});
  starter_->version_check(config.tarvine_platform_url, update_event_tx);
  if (config.enable_plugin_ipc) {
    starter_->ipc_server(log_tx, bar_store, symbol_updates, config.ipc_port);
  }
  if (config.enable_ole_push) {
    starter_->rt_push_loop(config.amibroker_path, bar_store,
                           rt_push_period(config.ole_push_interval_ms));
  }

  // Pushed directly, not through log(), so these lines carry no time stamp.
  log_lines.push_back(fmt::format(
      "Welcome to Tarvine Free AmiBroker ZuriZure v{} (free multi-broker edition).", kVersion));
  log_lines.push_back(
      "Select your broker in 'Broker Setup', verify connection, and click 'Start Live Feed'.");
  if (upgraded) log_lines.push_back(fmt::format("[Update] Successfully upgraded to v{}.", *upgraded));
  // log() also puts the notice in last_status; the next line sets that back, so the notice stays
  // in the log only.
  if (auto notice = starter_->endpoints_notice()) log(std::move(*notice));
  last_status = "Ready";
}

void FeederApp::on_exit() {
  raise(stop_flag);
  (void)save();
}

// Returns a copy, so a task can keep it while the configuration changes.
BrokerCredentials FeederApp::active_credentials() const {
  const auto it = config.credentials.find(config.active_broker);
  if (it != config.credentials.end()) return it->second;
  return default_broker_credentials(config.active_broker);
}

// Without a protector nothing is written and an error is returned.
Status FeederApp::save() {
  if (!env_.protector) return fail("No secret protector is available to save config.json.");
  return save_config(config, env_.folders, *env_.protector);
}

}  // namespace tarvine
