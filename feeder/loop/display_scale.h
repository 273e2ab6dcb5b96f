#pragma once
// The display's scale (1.5 at 150 %) as the feeder's and the setup's windows
// use it: read from GLFW, kept sane, and applied to an ImGui style.

struct GLFWwindow;
struct ImGuiStyle;

namespace tarvine {

inline constexpr float kMinUiScale = 0.5f;
inline constexpr float kMaxUiScale = 4.0f;

// The scale to draw at for the one a display reports: 1 for a report that is
// no number or not positive, else kept within [kMinUiScale, kMaxUiScale] so a
// broken setting cannot ask for a font atlas of absurd size.
float ui_scale_for(float reported);

// The scale to draw at for a window whose content scale is `content_x` and
// whose framebuffer is `framebuffer_ratio` times its window size: where the
// system already counts the window in points (macOS, Wayland), the
// framebuffer ratio covers the scale and the toolkit draws at 1.
float window_ui_scale(float content_x, float framebuffer_ratio);

// The scale of the monitor a GLFW window is on.
float glfw_window_ui_scale(GLFWwindow* window);

// Every size of an ImGui style (paddings, spacings, roundings, borders,
// scroll bar and grab sizes) times the scale, unrounded, so that scale 1
// leaves the style exactly as it was.
void scale_style(ImGuiStyle& style, float factor);

// A size of `points` at `scale`, in whole pixels.
int scaled_pixels(float points, float scale);

}  // namespace tarvine
