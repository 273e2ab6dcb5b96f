#pragma once
// Display scaling: every size of the window is written in points, and one
// scale (the display's content scale: 1.5 at 150 %) turns points into pixels.
// The shell reads it from the monitor and hands it to the look; drawing code
// receives it as a value, never from a global.

#include <imgui.h>

#include "feeder/theme/panel_rules.h"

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

struct UiScale {
  float factor = 1.0f;

  constexpr float operator()(float points) const { return points * factor; }
  // Back to points, for the plain layout rules that reason in points.
  constexpr float points(float pixels) const { return pixels / factor; }
  ImVec2 operator()(ImVec2 points) const { return {points.x * factor, points.y * factor}; }
  ImVec2 operator()(float x, float y) const { return {x * factor, y * factor}; }
  Margins operator()(const Margins& m) const {
    return {m.left * factor, m.right * factor, m.top * factor, m.bottom * factor};
  }
  Stroke operator()(const Stroke& s) const { return {s.width * factor, s.color}; }
  ButtonLook operator()(const ButtonLook& look) const;
  bool operator==(const UiScale&) const = default;
};

// Every size of an ImGui style (paddings, spacings, roundings, borders,
// scroll bar and grab sizes) times the scale, unrounded, so that scale 1
// leaves the style exactly as it was.
void scale_style(ImGuiStyle& style, float factor);

// A window size of `points` at `scale`, in whole pixels.
int scaled_pixels(float points, float scale);

}  // namespace tarvine
