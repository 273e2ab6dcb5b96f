#pragma once
// Display scaling: every size of the window is written in points, and one
// scale (the display's content scale: 1.5 at 150 %) turns points into pixels.
// The shell reads it from the monitor and hands it to the look; drawing code
// receives it as a value, never from a global.

#include <imgui.h>

#include "feeder/loop/display_scale.h"
#include "feeder/theme/panel_rules.h"

namespace tarvine {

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

}  // namespace tarvine
