/*
 * Turns what GLFW reports about a window into one bounded scale, then applies it to ImGui's style
 * sizes and to point sizes. The arithmetic is kept apart from the GLFW calls, so it works on plain
 * numbers.
 */
#include "feeder/loop/display_scale.h"

#include <cfloat>
#include <cmath>

#include <GLFW/glfw3.h>
#include <imgui.h>

namespace tarvine {

float ui_scale_for(float reported) {
  // NaN compares false with both bounds and would pass through them, so it is caught first.
  if (!std::isfinite(reported) || reported <= 0.0f) return 1.0f;
  if (reported < kMinUiScale) return kMinUiScale;
  if (reported > kMaxUiScale) return kMaxUiScale;
  return reported;
}

float window_ui_scale(float content_x, float framebuffer_ratio) {
  // Content scale 2 with framebuffer ratio 2 gives 1; 1.5 with ratio 1 stays 1.5. The margin
  // ignores ratios that are off by a rounding.
  if (std::isfinite(framebuffer_ratio) && framebuffer_ratio > 1.01f) {
    content_x /= framebuffer_ratio;
  }
  return ui_scale_for(content_x);
}

float glfw_window_ui_scale(GLFWwindow* window) {
  float x = 1.0f, y = 1.0f;
  glfwGetWindowContentScale(window, &x, &y);
  int w = 0, h = 0, fw = 0, fh = 0;
  glfwGetWindowSize(window, &w, &h);
  glfwGetFramebufferSize(window, &fw, &fh);
  // A window without width counts as ratio 1, which avoids dividing by zero.
  const float ratio = w > 0 && fw > 0 ? static_cast<float>(fw) / static_cast<float>(w) : 1.0f;
  return window_ui_scale(x, ratio);
}

// Multiplies in place, so a second call compounds the first; start from an unscaled style.
void scale_style(ImGuiStyle& style, float factor) {
  if (factor == 1.0f) return;
  auto v = [factor](ImVec2& value) { value = ImVec2(value.x * factor, value.y * factor); };
  auto f = [factor](float& value) { value *= factor; };
  v(style.WindowPadding);
  f(style.WindowRounding);
  f(style.WindowBorderSize);
  v(style.WindowMinSize);
  f(style.ChildRounding);
  f(style.ChildBorderSize);
  f(style.PopupRounding);
  f(style.PopupBorderSize);
  v(style.FramePadding);
  f(style.FrameRounding);
  f(style.FrameBorderSize);
  v(style.ItemSpacing);
  v(style.ItemInnerSpacing);
  v(style.CellPadding);
  v(style.TouchExtraPadding);
  f(style.IndentSpacing);
  f(style.ColumnsMinSpacing);
  f(style.ScrollbarSize);
  f(style.ScrollbarRounding);
  f(style.GrabMinSize);
  f(style.GrabRounding);
  f(style.LogSliderDeadzone);
  f(style.TabRounding);
  f(style.TabBorderSize);
  // FLT_MAX is a marker here and not a size; scaling would destroy it.
  if (style.TabMinWidthForCloseButton != FLT_MAX) f(style.TabMinWidthForCloseButton);
  v(style.DisplayWindowPadding);
  v(style.DisplaySafeAreaPadding);
}

int scaled_pixels(float points, float scale) {
  return static_cast<int>(std::lround(points * scale));
}

}  // namespace tarvine
