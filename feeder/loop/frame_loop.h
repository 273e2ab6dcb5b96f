#pragma once
// The frame loop shared by the feeder's and the setup's windows: sleeps until
// something happens, then draws frames until the toolkit has applied all the
// input it took and the picture has settled.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

struct ImDrawData;

namespace tarvine {

// What the loop needs from the native window (GLFW in the programs, a
// scripted stand-in in tests).
class FramePlatform {
 public:
  virtual ~FramePlatform() = default;
  virtual bool should_close() = 0;
  // Takes the waiting events without sleeping.
  virtual void poll() = 0;
  // Sleeps until an event arrives or `at_most` has passed (none: no limit).
  virtual void wait(std::optional<std::chrono::duration<double>> at_most) = 0;
  // The repaint time the last frame asked for, taken (cleared) by the call.
  virtual std::optional<std::chrono::steady_clock::time_point> take_deadline() = 0;
  virtual std::chrono::steady_clock::time_point now() = 0;
  // Before ImGui::NewFrame: the backends read the window and its input.
  virtual void begin_frame() = 0;
  // After ImGui::Render: draws and presents. False ends the loop.
  virtual bool end_frame() = 0;
  // The device's mouse buttons now (bit i = button i).
  virtual std::uint32_t buttons_down() = 0;
  // Draw every frame without sleeping (screenshots).
  virtual bool continuous() { return false; }
};

// Runs frames until the platform closes or end_frame says stop; `frame` runs
// between ImGui::NewFrame and ImGui::Render.
void run_frame_loop(FramePlatform& platform, const std::function<void()>& frame);

// A hash of what a frame draws; equal hashes mean the same picture.
std::uint64_t draw_fingerprint(const ImDrawData& data);

// The toolkit's mouse buttons of this frame (bit i = button i).
std::uint32_t toolkit_buttons_down();

}  // namespace tarvine
