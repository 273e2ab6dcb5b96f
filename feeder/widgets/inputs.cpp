/*
 * Gives ImGui frames one background whether idle, hovered or active while the object lives; the
 * destructor's pop count must match the pushes.
 */
#include "feeder/widgets/inputs.h"

#include <imgui.h>

namespace tarvine {

ScopedInputColors::ScopedInputColors(const ThemePalette& p) {
  ImGui::PushStyleColor(ImGuiCol_FrameBg, to_imgui(p.input_bg));
  ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, to_imgui(p.input_bg));
  ImGui::PushStyleColor(ImGuiCol_FrameBgActive, to_imgui(p.input_bg));
}

ScopedInputColors::~ScopedInputColors() { ImGui::PopStyleColor(3); }

}  // namespace tarvine
