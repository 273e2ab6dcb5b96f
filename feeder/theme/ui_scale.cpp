#include "feeder/theme/ui_scale.h"

#include <cfloat>
#include <cmath>

namespace tarvine {

float ui_scale_for(float reported) {
  if (!std::isfinite(reported) || reported <= 0.0f) return 1.0f;
  if (reported < kMinUiScale) return kMinUiScale;
  if (reported > kMaxUiScale) return kMaxUiScale;
  return reported;
}

float window_ui_scale(float content_x, float framebuffer_ratio) {
  if (std::isfinite(framebuffer_ratio) && framebuffer_ratio > 1.01f) {
    content_x /= framebuffer_ratio;
  }
  return ui_scale_for(content_x);
}

ButtonLook UiScale::operator()(const ButtonLook& look) const {
  ButtonLook out = look;
  out.stroke = (*this)(look.stroke);
  out.hover_stroke = (*this)(look.hover_stroke);
  out.pressed_stroke = (*this)(look.pressed_stroke);
  out.rounding = look.rounding * factor;
  return out;
}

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
  if (style.TabMinWidthForCloseButton != FLT_MAX) f(style.TabMinWidthForCloseButton);
  v(style.DisplayWindowPadding);
  v(style.DisplaySafeAreaPadding);
}

int scaled_pixels(float points, float scale) {
  return static_cast<int>(std::lround(points * scale));
}

}  // namespace tarvine
