#pragma once
// The setup window's application object: one page of three cards in install
// mode or one card in uninstall mode, rebuilt every frame. The install and
// the uninstall run inside the frame of their button's click.

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <imgui.h>

#include "core/base/result.h"
#include "core/bridge/amibroker_detect.h"
#include "setup/detached_start.h"
#include "setup/install_plan.h"
#include "setup/setup_host.h"
#include "setup/setup_style.h"

namespace tarvine {

class SetupApp {
 public:
  // Registers the fonts (before the atlas is built) and runs the detection.
  // `scale` is the display's (1.5 at 150 %): every size is points times it.
  SetupApp(ImGuiIO& io, bool uninstall_mode, SetupHost host, float scale = 1.0f);

  // The window moved to a display of another scale: the fonts are made
  // again (outside a frame; the window uploads the new atlas).
  void rescale(ImGuiIO& io, float scale);
  float scale() const { return scale_; }

  // The header's logo once the window has uploaded it (none: an empty square).
  void set_logo(ImTextureID texture) { logo_ = texture; }

  // One frame: between ImGui::NewFrame and ImGui::Render.
  void update();

  InstallOptions options;
  std::vector<AmiBrokerInstall> detected;
  SetupLog log;
  std::optional<std::filesystem::path> installed_exe;
  std::optional<std::string> error;
  bool uninstall_mode = false;
  bool uninstall_done = false;
  // Started by the window once it has closed (see run_uninstall).
  std::optional<DetachedStart> self_deletion;

  // Set by a button that closes the window; the window loop reads it.
  bool close_requested = false;
  // Starts the installed feeder; tests record instead.
  std::function<Status(const std::filesystem::path&)> launch;

  // Where the last frame drew each button and check box (by label), and the
  // card content width: the tests' eyes.
  struct Spot {
    ImVec2 min, max;
    ImVec2 center() const { return {(min.x + max.x) / 2, (min.y + max.y) / 2}; }
  };
  std::map<std::string, Spot> widgets;
  float card_width = 0;

 private:
  void header();
  void page();
  void install_cards(float w);
  void uninstall_card(float w);
  void setup_actions();
  void run_install_now();
  void launch_installed();
  bool remember(const char* label, bool clicked);

  float px(float points) const { return points * scale_; }
  ImVec2 px(float x, float y) const { return {x * scale_, y * scale_}; }

  SetupHost host_;
  float scale_ = 1.0f;
  SetupFonts fonts_;
  ImTextureID logo_ = nullptr;
};

// The install options the window starts with.
InstallOptions initial_window_options(const KnownFolders& folders, const std::vector<AmiBrokerInstall>& detected);

}  // namespace tarvine
