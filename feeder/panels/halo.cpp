// The central panel's background: three soft circles behind the tab.
#include <algorithm>

#include <imgui.h>
#include <imgui_internal.h>

#include "feeder/app.h"
#include "feeder/panels.h"
#include "feeder/theme/look.h"

namespace tarvine {

// Places the circles by fractions of the content rectangle's width and height and sizes them by
// its shorter side, so they keep their proportions when the panel is resized.
void draw_halo(FeederApp& app) {
  const ThemePalette p = palette_of(app);
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const ImVec2 pos = window->Pos;
  const ImVec2 min(pos.x + ImGui::GetWindowContentRegionMin().x,
                   pos.y + ImGui::GetWindowContentRegionMin().y);
  const ImVec2 max(pos.x + ImGui::GetWindowContentRegionMax().x,
                   pos.y + ImGui::GetWindowContentRegionMax().y);
  const float w = max.x - min.x, h = max.y - min.y, m = std::min(w, h);
  // Returns before the clip rectangle is pushed, so push and pop stay paired.
  if (m <= 0.0f) return;
  ImDrawList* dl = window->DrawList;
  // Painted over the whole panel, margins included, like a background.
  dl->PushClipRect(window->Rect().Min, window->Rect().Max, false);
  // For a 1000 by 600 content area the centre is (100, 72) from its corner and the radius 204, so
  // the circle runs past the left and top edges.
  dl->AddCircleFilled(ImVec2(min.x + 0.1f * w, min.y + 0.12f * h), 0.34f * m,
                      to_imgui(p.halo_blue), 96);
  dl->AddCircleFilled(ImVec2(max.x - 0.1f * w, max.y - 0.1f * h), 0.3f * m,
                      to_imgui(p.halo_teal), 96);
  dl->AddCircleFilled(ImVec2(min.x + 0.5f * w, min.y + 0.5f * h), 0.24f * m,
                      to_imgui(p.halo_indigo), 96);
  dl->PopClipRect();
}

}  // namespace tarvine
