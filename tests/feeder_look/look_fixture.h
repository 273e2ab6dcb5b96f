/*
 * Builds a real FeederApp on an ImGui context without a window or renderer, so a test can run
 * frames and inspect the resulting state and draw lists. HeadlessLook::SetUp hands test_services
 * to FeederApp::create, which gives the app folders under a fresh temp directory, stubbed
 * environment callbacks and a NullStarter in place of real background work. A test then drives the
 * app through press or frames, and both end in app_->update() between NewFrame and Render. The app
 * and the helpers share the current ImGui context, so it is created before the app and destroyed
 * after it.
 */
#pragma once
// A feeder application object with a headless ImGui context: temp folders,
// no tasks, and helpers to run frames and press buttons by their labels.

#include <chrono>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <string_view>

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "core/config/config_file.h"
#include "feeder/app.h"
#include "feeder/task_starter.h"

namespace tarvine::look_test {

// Starts nothing, so no background work runs beside the frames. Arguments taken by value, such as
// senders and shared pointers, are released once the call is over.
class NullStarter final : public TaskStarter {
 public:
  void tick_router(Receiver<LiveTick>, std::shared_ptr<BarStore>, BroadcastSender<std::string>,
                   RepaintRequest) override {}
  void startup_master_check(MasterCheckStart) override {}
  bool version_check(std::string, Sender<UpdateNotice>) override { return false; }
  void ipc_server(Sender<std::string>, std::shared_ptr<BarStore>, BroadcastSender<std::string>,
                  std::uint16_t) override {}
  void rt_push_loop(std::string, std::shared_ptr<BarStore>, std::chrono::milliseconds) override {}
  void live_feed(LiveFeedStart) override {}
  void backfill(BackfillStart) override {}
  void scrip_master_download(MasterCheckStart) override {}
  void update_download(VersionInfo, std::string, std::string, Sender<UpdateProgress>) override {}
  void broker_action(BrokerActionStart) override {}
};

// Two random numbers in the name keep test processes that run side by side apart.
// create_directories throws on failure but accepts a folder that already exists.
inline std::filesystem::path fresh_temp_dir() {
  std::random_device seed;
  const auto dir = std::filesystem::temp_directory_path() /
                   ("feeder_look_" + std::to_string(seed()) + std::to_string(seed()));
  std::filesystem::create_directories(dir);
  return dir;
}

inline AppServices test_services(const std::filesystem::path& dir, WindowHost* window) {
  AppServices services;
  services.env.folders = KnownFolders{dir / "roaming", dir / "local", dir / "desktop", dir / "temp"};
  services.env.protector = make_system_secret_protector(services.env.folders);
  services.env.broker_exe_exists = [](const std::string&) { return true; };
  services.env.first_detected_install = [] { return std::optional<std::string>(); };
  services.env.check_completed_update = [](std::string_view) {
    return std::optional<std::string>();
  };
  // Fixed clock text, whereas today and steady_now below still follow the real clock.
  services.env.local_time_hms = [] { return std::string("10:00:00"); };
  services.env.today = [] { return ist::today(); };
  services.env.steady_now = [] { return std::chrono::steady_clock::now(); };
  // Does nothing, so an exit request from the app cannot end the test process.
  services.env.exit_process = [](int) {};
  // The window as Windows shows it, with the OLE route there.
  services.env.ole_route_available = true;
  services.make_starter = [](Runtime&) { return std::make_unique<NullStarter>(); };
  services.window = window;
  return services;
}

class HeadlessLook : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fresh_temp_dir();
    context_ = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    // A null name keeps ImGui from loading or saving its ini file, so no window state carries over
    // between runs.
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(1280.0f, 680.0f);
    auto created = FeederApp::create(test_services(dir_, nullptr));
    // A failure here leaves SetUp and skips the test body, but GoogleTest still calls TearDown,
    // which copes with a null app_.
    ASSERT_TRUE(created) << created.error();
    app_ = std::move(*created);
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    // Asking for the pixels builds the font atlas, which must be done before the first NewFrame.
    // The pixels themselves go unused.
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    frames(2);
  }

  void TearDown() override {
    app_.reset();
    ImGui::DestroyContext(context_);
    // The error_code overload keeps a failed removal from throwing out of TearDown.
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  void frames(int n) {
    for (int i = 0; i < n; ++i) {
      ImGui::GetIO().DeltaTime = 1.0f / 60.0f;
      ImGui::NewFrame();
      app_->update();
      ImGui::Render();
    }
  }

  static ImGuiID item_id(const char* window_name, std::string_view label) {
    ImGuiWindow* window = ImGui::FindWindowByName(window_name);
    EXPECT_NE(window, nullptr) << window_name;
    if (!window) return 0;
    // The hash is seeded with the window's own ID, so it matches items submitted there with no
    // further ID pushed on the stack.
    return ImHashStr(label.data(), label.size(), window->ID);
  }

  // Activates the button as a keyboard press would, in the next frame.
  void press(const char* window_name, std::string_view label) {
    ImGui::ActivateItem(item_id(window_name, label));
    frames(1);
  }

  std::filesystem::path config_file() const {
    return config_path(app_->env().folders).value_or(dir_ / kConfigFileName);
  }

  std::filesystem::path dir_;
  ImGuiContext* context_ = nullptr;
  std::unique_ptr<FeederApp> app_;
};

inline constexpr const char* kHeader = "##tarvine_header";
inline constexpr const char* kTabBar = "##tarvine_tab_bar";
inline constexpr const char* kStatusBar = "##tarvine_status_bar";
inline constexpr const char* kCentral = "##tarvine_central";
inline constexpr const char* kStudio = "Zentra Appearance Studio";

}  // namespace tarvine::look_test
