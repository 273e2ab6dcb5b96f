#pragma once
// The native window: GLFW with an OpenGL 3 context, Dear ImGui's GLFW and
// OpenGL 3 backends, and the shared frame loop, which sleeps until input, a
// repaint request or the deadline the frame asked for. The window follows
// the display's scale: its sizes are points, and a move to a monitor of
// another scale resizes it and rebuilds the look for that scale.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/base/result.h"
#include "feeder/assets/rgba_image.h"
#include "feeder/window_host.h"

struct GLFWwindow;

namespace tarvine {

struct WindowOptions {
  std::string app_name;  // the window class the desktop groups the window by
  std::string title;
  // Points; the window opens at this size times the display's scale.
  float width = 1280.0f;
  float height = 680.0f;
  float min_width = 1024.0f;
  float min_height = 580.0f;
  // The icon's images for a scale; none (or an empty list): no icon.
  std::function<std::vector<RgbaImage>(float scale)> icon;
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

  // Pixels per point of the display the window is on (1.5 at 150 %).
  float ui_scale() const { return scale_; }
  // Called outside a frame when the scale changed; the font atlas it
  // rebuilds is uploaded right after.
  void on_rescale(std::function<void(float scale)> rescale) { rescale_ = std::move(rescale); }

  bool minimized() const override;
  void close() override;
  void restore() override;
  void set_visible(bool visible) override;
  void focus() override;
  void repaint_after(std::chrono::milliseconds delay) override;
  std::function<void()> repaint_request() override;

  struct Wakeup;
  class Platform;

 private:
  WindowShell() = default;
  // Follows a scale change reported since the last frame.
  void follow_scale();
  void apply_scale_limits();

  GLFWwindow* window_ = nullptr;
  bool imgui_glfw_ = false;
  bool imgui_gl_ = false;
  WindowOptions options_;
  float scale_ = 1.0f;
  bool scale_reported_ = false;
  std::function<void(float)> rescale_;
  std::optional<std::chrono::steady_clock::time_point> deadline_;
  std::shared_ptr<Wakeup> wakeup_;
};

// The framebuffer's pixels as a PNG file (rows flipped to top-down).
Status write_framebuffer_png(const std::filesystem::path& file, int width, int height);

}  // namespace tarvine
