/*
 * Replaces the app's surroundings with objects a test can set and read. Harness::start fills an
 * AppServices from the harness's own members, creates the app from it and builds the fonts. From
 * then on RecordingStarter writes task starts into a StartLog that the harness shares, and
 * FakeWindow counts the calls it gets. A test prepares its config file, options and endpoints
 * notice first, then calls start, then frame, because frame needs both the app and the font atlas.
 * The clocks given to the app move only when a test changes steady or today.
 */
#pragma once
// Drives FeederApp without a display: an ImGui context with no window, a
// recording task starter, a recording window, a temp data folder and a fixed
// clock. Tests push messages into the app's channels and run frames.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <imgui.h>

#include "core/config/config_file.h"
#include "core/platform/known_folders.h"
#include "core/platform/secret_protector.h"
#include "feeder/app.h"
#include "feeder/task_starter.h"
#include "feeder/window_host.h"
#include "tests/fakes/temp_folder.h"

namespace tarvine::test {

using TempFolder = testing::TempFolder;

// Seals by reversing behind a marker: enough for config.json round trips.
class ReversingProtector final : public SecretProtector {
 public:
  std::string_view own_prefix() const override { return kEncSecretPrefix; }
  std::string_view foreign_prefix() const override { return kDpapiSecretPrefix; }
  // "abc" becomes "sealed:cba". The marker is what lets unprotect tell text sealed here from any
  // other text.
  Result<std::string> protect(std::string_view plain) const override {
    return "sealed:" + std::string(plain.rbegin(), plain.rend());
  }
  Result<std::string> unprotect(std::string_view sealed) const override {
    // Text shorter than the marker is fine here: substr then yields the shorter text, which does
    // not match and ends in the same failure. Plain text is refused rather than returned reversed.
    if (sealed.substr(0, 7) != "sealed:") return fail("not sealed here");
    sealed.remove_prefix(7);
    return std::string(sealed.rbegin(), sealed.rend());
  }
};

// Calls are noted but have no effect on one another: restore() does not clear is_minimized, so a
// test that wants the window back up must set the field itself.
class FakeWindow final : public WindowHost {
 public:
  bool is_minimized = false;
  int closes = 0;
  int restores = 0;
  int focuses = 0;
  std::vector<bool> visibility_calls;
  std::vector<std::chrono::milliseconds> repaint_delays;
  // Shared and atomic because the callback from repaint_request may be run on another thread and
  // may outlive this object.
  std::shared_ptr<std::atomic<int>> repaints = std::make_shared<std::atomic<int>>(0);

  bool minimized() const override { return is_minimized; }
  void close() override { ++closes; }
  void restore() override { ++restores; }
  void set_visible(bool visible) override { visibility_calls.push_back(visible); }
  void focus() override { ++focuses; }
  void repaint_after(std::chrono::milliseconds delay) override { repaint_delays.push_back(delay); }
  // The closure holds its own reference to the counter instead of `this`, so a late call still has
  // a counter to raise.
  std::function<void()> repaint_request() override {
    auto counter = repaints;
    return [counter] { ++*counter; };
  }
};

// Every start the app made, with what it was given.
struct StartLog {
  // One method name per start, in call order. The other fields hold the arguments, and those that
  // stay empty show that a task was not started.
  std::vector<std::string> order;
  // Moved in by tick_router, so a test can read the ticks that the app would have handed to the
  // router.
  std::optional<Receiver<LiveTick>> router_ticks;
  std::vector<MasterCheckStart> master_checks;
  std::vector<std::string> version_check_urls;
  std::optional<std::uint16_t> ipc_port;
  std::optional<std::chrono::milliseconds> push_period;
  std::optional<std::string> push_path;
  std::vector<LiveFeedStart> feeds;
  std::vector<BackfillStart> backfills;
  // Same type as master_checks but filled by scrip_master_download, which keeps start-up checks
  // and downloads apart.
  std::vector<MasterCheckStart> downloads;
  std::vector<VersionInfo> updates;
  std::vector<BrokerActionStart> actions;
  // Input, unlike the fields above. Set it before Harness::start if the app is to see it while it
  // is being created.
  std::optional<std::string> endpoints_notice;  // what the starter reports
};

// Runs no task. Each start appends its name and stores its main arguments, so answers arrive only
// if a test sends them through a stored channel end; unnamed parameters are dropped on return.
class RecordingStarter final : public TaskStarter {
 public:
  // The app owns the starter, so the log is shared: the harness keeps its own pointer and can read
  // it at any time.
  explicit RecordingStarter(std::shared_ptr<StartLog> log) : log_(std::move(log)) {}

  void tick_router(Receiver<LiveTick> ticks, std::shared_ptr<BarStore>,
                   BroadcastSender<std::string>, RepaintRequest) override {
    log_->order.push_back("tick_router");
    log_->router_ticks.emplace(std::move(ticks));
  }
  void startup_master_check(MasterCheckStart start) override {
    log_->order.push_back("startup_master_check");
    log_->master_checks.push_back(std::move(start));
  }
  // Returns true without ever sending an UpdateNotice; a test sees only the URL.
  bool version_check(std::string url, Sender<UpdateNotice>) override {
    log_->order.push_back("version_check");
    log_->version_check_urls.push_back(std::move(url));
    return true;
  }
  void ipc_server(Sender<std::string>, std::shared_ptr<BarStore>, BroadcastSender<std::string>,
                  std::uint16_t port) override {
    log_->order.push_back("ipc_server");
    log_->ipc_port = port;
  }
  void rt_push_loop(std::string path, std::shared_ptr<BarStore>,
                    std::chrono::milliseconds period) override {
    log_->order.push_back("rt_push_loop");
    log_->push_period = period;
    log_->push_path = std::move(path);
  }
  void live_feed(LiveFeedStart start) override {
    log_->order.push_back("live_feed");
    log_->feeds.push_back(std::move(start));
  }
  void backfill(BackfillStart start) override {
    log_->order.push_back("backfill");
    log_->backfills.push_back(std::move(start));
  }
  void scrip_master_download(MasterCheckStart start) override {
    log_->order.push_back("scrip_master_download");
    log_->downloads.push_back(std::move(start));
  }
  // Only the version information is kept; both strings and the progress sender are discarded.
  void update_download(VersionInfo info, std::string, std::string,
                       Sender<UpdateProgress>) override {
    log_->order.push_back("update_download");
    log_->updates.push_back(std::move(info));
  }
  void broker_action(BrokerActionStart start) override {
    log_->order.push_back("broker_action");
    log_->actions.push_back(std::move(start));
  }
  std::optional<std::string> endpoints_notice() const override { return log_->endpoints_notice; }

 private:
  std::shared_ptr<StartLog> log_;
};

// An ImGui context of 1280 x 680 with its font atlas built, no window.
class HeadlessImGui {
 public:
  HeadlessImGui() {
    context_ = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    // With no file name ImGui neither loads nor saves its settings, so window layout cannot carry
    // over from one test to the next.
    io.IniFilename = nullptr;
    // A platform backend would normally supply size and frame time. Here they are fixed once, and
    // NewFrame needs a valid display size.
    io.DisplaySize = ImVec2(1280.0f, 680.0f);
    io.DeltaTime = 1.0f / 60.0f;
  }
  ~HeadlessImGui() { ImGui::DestroyContext(context_); }
  // A copy would hold the same context pointer and destroy it a second time.
  HeadlessImGui(const HeadlessImGui&) = delete;
  HeadlessImGui& operator=(const HeadlessImGui&) = delete;

  // Asking for the pixels builds the atlas as a side effect. The pixels belong to the atlas and
  // are not used, since nothing is drawn to a screen.
  void build_fonts() {
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
  }

 private:
  ImGuiContext* context_ = nullptr;
};

// The defaults describe a plain start: broker program present, nothing detected, no finished
// update, no tray. Each factory below changes only the fields its case needs.
struct HarnessOptions {
  bool broker_exe_exists = true;
  std::optional<std::string> detected_install;
  std::optional<std::string> completed_update;
  bool with_tray = false;

  static HarnessOptions probe(bool exe, std::optional<std::string> detected) {
    HarnessOptions o;
    o.broker_exe_exists = exe;
    o.detected_install = std::move(detected);
    return o;
  }
  static HarnessOptions upgraded(std::string version) {
    HarnessOptions o;
    o.completed_update = std::move(version);
    return o;
  }
  static HarnessOptions tray() {
    HarnessOptions o;
    o.with_tray = true;
    return o;
  }
};

// Member order matters. folders is built from temp, so temp comes first; app comes last and is
// destroyed first, while the window, ImGui context and clocks it was given still exist. The hooks
// capture `this`, so a started harness must stay where it is.
class Harness {
 public:
  TempFolder temp;
  KnownFolders folders = known_folders_under(temp.path());
  std::shared_ptr<ReversingProtector> protector = std::make_shared<ReversingProtector>();
  FakeWindow window;
  std::shared_ptr<StartLog> starts = std::make_shared<StartLog>();
  // Codes passed to the exit hook, which records them and returns instead of ending the test
  // program.
  std::vector<int> exits;
  int detection_calls = 0;
  // Empty unless the options ask for a tray; start then keeps this end and gives the app the
  // receiver.
  std::optional<Sender<TrayCommand>> tray_tx;
  std::chrono::steady_clock::time_point steady{std::chrono::seconds(1000)};
  ist::CivilDate today{2024, 1, 10};

  HeadlessImGui imgui;
  std::unique_ptr<FeederApp> app;

  std::filesystem::path config_file() const { return *config_path(folders); }

  // Call before start when the app should load this configuration. A failed assertion leaves only
  // this helper, not the calling test.
  void write_config(const AppConfig& config) {
    ASSERT_TRUE(save_config(config, folders, *protector).ok());
  }
  // Loads from disk each time, so it shows what was saved and not what app->config holds in
  // memory.
  AppConfig read_config() const { return load_config(folders, *protector).config; }

  // Call once per harness, before any frame. If creation fails the assertion returns from here and
  // app stays null.
  void start(HarnessOptions options = {}) {
    AppServices services;
    services.env.folders = folders;
    services.env.protector = protector;
    // Options are captured by value because the parameter is gone once start returns, while the
    // app may call the hook later. The path argument is ignored.
    services.env.broker_exe_exists = [exists = options.broker_exe_exists](const std::string&) {
      return exists;
    };
    // Counted even when nothing is found, so a test can tell "not asked" from "asked without
    // success".
    services.env.first_detected_install = [this, found = options.detected_install] {
      ++detection_calls;
      return found;
    };
    services.env.check_completed_update = [done = options.completed_update](std::string_view) {
      return done;
    };
    services.env.local_time_hms = [] { return std::string("09:15:00"); };
    services.env.today = [this] { return today; };
    services.env.steady_now = [this] { return steady; };
    services.env.exit_process = [this](int code) { exits.push_back(code); };
    services.make_starter = [log = starts](Runtime&) {
      return std::make_unique<RecordingStarter>(log);
    };
    // A plain pointer: the harness keeps ownership and can inspect the window afterwards.
    services.window = &window;
    if (options.with_tray) {
      auto [tx, rx] = make_channel<TrayCommand>();
      tray_tx.emplace(std::move(tx));
      services.tray_rx.emplace(std::move(rx));
      services.tray_shared = std::make_shared<TrayShared>();
      services.tray_shared->icon_shown.store(true);
    }
    auto created = FeederApp::create(std::move(services));
    ASSERT_TRUE(created.ok()) << created.error();
    app = std::move(*created);
    // Runs after the app is created, so fonts added during creation are in the atlas, and before
    // the first NewFrame.
    imgui.build_fonts();
  }

  // The app's drawing calls are valid only between NewFrame and Render. Render closes the frame,
  // and its output is left unused.
  void frame() {
    ImGui::NewFrame();
    app->update();
    ImGui::Render();
  }
  void frames(int n) {
    for (int i = 0; i < n; ++i) frame();
  }

  // The log lines after the welcome lines.
  std::vector<std::string> new_lines(std::size_t welcome = 2) const {
    // The log must hold at least `welcome` lines, or the range would begin past its end. After an
    // upgraded start there are three opening lines, so pass 3 to skip them too.
    return {app->log_lines.begin() + static_cast<std::ptrdiff_t>(welcome), app->log_lines.end()};
  }
};

// A configuration whose active broker has a token (the feed can start).
inline AppConfig config_with_token(BrokerType broker = BrokerType::dhan) {
  AppConfig config = default_app_config();
  config.active_broker = broker;
  // Stored under the same broker that was just made active, since a token for a different broker
  // would not belong to the active one.
  config.credentials[broker].access_token = "tok";
  config.credentials[broker].api_key = "key";
  return config;
}

// Must match the time returned by the local_time_hms hook in start: "Ready" becomes "[09:15:00]
// Ready".
inline std::string stamped(std::string_view message) {
  return "[09:15:00] " + std::string(message);
}

}  // namespace tarvine::test
