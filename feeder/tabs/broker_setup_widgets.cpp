/*
 * Draws the turning arc that marks running work.
 */
#include "feeder/tabs/broker_setup_widgets.h"

#include <cmath>

#include <imgui.h>

namespace tarvine {

void busy_spinner(UiScale px, Color32 color) {
  const float size = ImGui::GetFrameHeight();
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  ImGui::Dummy(ImVec2(size, size));
  if (!ImGui::IsItemVisible()) return;
  constexpr float kPi = 3.14159265f;
  const float radius = size * 0.3f;
  const ImVec2 centre(pos.x + size * 0.5f, pos.y + size * 0.5f);
  // The angle comes from ImGui's clock, so no state is stored: 6 radians per second is about one
  // turn a second, and the arc covers three quarters of the circle.
  const float start = static_cast<float>(ImGui::GetTime()) * 6.0f;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->PathArcTo(centre, radius, start, start + kPi * 1.5f, 24);
  dl->PathStroke(to_imgui(color), 0, px(2.0f));
}

}  // namespace tarvine
