#pragma once
// The native window: GLFW with an OpenGL 3 context, Dear ImGui's GLFW and
// OpenGL 3 backends, and a frame loop that sleeps until input, a repaint
// request or the deadline the frame asked for.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/base/result.h"
#include "feeder/window_host.h"

struct GLFWwindow;

namespace tarvine {

struct WindowOptions {
  std::string app_name;  // the window class the desktop groups the window by
  std::string title;
  int width = 1280;
  int height = 680;
  int min_width = 1024;
  int min_height = 580;
  std::vector<unsigned char> icon_png;  // empty or undecodable: no icon
};

// Render `frames` frames, write the last one as a PNG and stop.
struct ScreenshotRequest {
  std::filesystem::path file;
  int frames = 6;
};

class WindowShell final : public WindowHost {
 public:
  // Fails when GLFW, the window or its OpenGL context cannot be had.
  static Result<std::unique_ptr<WindowShell>> open(const WindowOptions& options);
  ~WindowShell() override;

  // Runs frames until the window closes (or the screenshot is written).
  // `frame` runs between ImGui::NewFrame and ImGui::Render.
  Status run(const std::function<void()>& frame,
             const std::optional<ScreenshotRequest>& screenshot = std::nullopt);

  bool minimized() const override;
  void close() override;
  void restore() override;
  void set_visible(bool visible) override;
  void focus() override;
  void repaint_after(std::chrono::milliseconds delay) override;
  std::function<void()> repaint_request() override;

  struct Wakeup;

 private:
  WindowShell() = default;

  GLFWwindow* window_ = nullptr;
  bool imgui_glfw_ = false;
  bool imgui_gl_ = false;
  std::optional<std::chrono::steady_clock::time_point> deadline_;
  std::shared_ptr<Wakeup> wakeup_;
};

// The framebuffer's pixels as a PNG file (rows flipped to top-down).
Status write_framebuffer_png(const std::filesystem::path& file, int width, int height);

}  // namespace tarvine
