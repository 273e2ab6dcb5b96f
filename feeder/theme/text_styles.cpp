/*
 * Builds the complete ImGui style from a palette, a density and a scale, and installs it in the
 * current context. Sizes are first written in points, then colours are filled in, and one scaling
 * step at the end turns the sizes into pixels. Each build starts from a fresh ImGuiStyle, so
 * repeated calls with a new scale do not multiply onto the previous one.
 */
#include "feeder/theme/text_styles.h"

#include "feeder/theme/fonts.h"
#include "feeder/theme/panel_rules.h"
#include "feeder/theme/ui_scale.h"

namespace tarvine {

ImGuiStyle build_style(const ThemePalette& p, bool compact_density, float ui_scale) {
  ImGuiStyle style;
  // Fills the whole colour table, so an entry not set below still suits the mode. It has to run
  // before the `set` calls, since it would overwrite them.
  if (p.dark) ImGui::StyleColorsDark(&style);
  else ImGui::StyleColorsLight(&style);

  const DensitySpacing spacing = density_spacing(compact_density);
  style.ItemSpacing = ImVec2(spacing.item_spacing_x, spacing.item_spacing_y);
  style.FramePadding = ImVec2(spacing.button_padding_x, spacing.button_padding_y);
  style.WindowPadding = ImVec2(spacing.window_margin, spacing.window_margin);

  style.WindowRounding = 14.0f;
  style.PopupRounding = 12.0f;
  style.FrameRounding = 10.0f;
  style.GrabRounding = 10.0f;
  style.TabRounding = 10.0f;
  style.ChildRounding = 0.0f;
  style.WindowBorderSize = 1.0f;
  style.PopupBorderSize = 1.0f;
  style.FrameBorderSize = 1.0f;
  style.ChildBorderSize = 0.0f;

  // One hover colour serves frames, buttons, headers, tabs and the scrollbar grab, so a change
  // here shows in all of them.
  const ImU32 hovered = to_imgui(p.dark ? scale(p.control, 1.2f) : rgb(0xe2e8f0));
  const ImU32 selection = to_imgui(scale(p.accent, 0.32f));
  // The palette colours arrive as packed 32-bit values, while the style stores four floats per
  // colour.
  auto set = [&style](ImGuiCol col, ImU32 value) {
    style.Colors[col] = ImGui::ColorConvertU32ToFloat4(value);
  };
  set(ImGuiCol_Text, to_imgui(p.text));
  set(ImGuiCol_TextDisabled, to_imgui(p.text_muted));
  set(ImGuiCol_WindowBg, to_imgui(p.surface));
  set(ImGuiCol_ChildBg, to_imgui(kTransparent));
  set(ImGuiCol_PopupBg, to_imgui(p.surface));
  set(ImGuiCol_Border, to_imgui(p.border));
  set(ImGuiCol_BorderShadow, to_imgui(kTransparent));
  set(ImGuiCol_FrameBg, to_imgui(p.control));
  set(ImGuiCol_FrameBgHovered, hovered);
  set(ImGuiCol_FrameBgActive, hovered);
  set(ImGuiCol_TitleBg, to_imgui(p.surface));
  set(ImGuiCol_TitleBgActive, to_imgui(p.surface));
  set(ImGuiCol_TitleBgCollapsed, to_imgui(p.surface));
  set(ImGuiCol_MenuBarBg, to_imgui(p.surface));
  set(ImGuiCol_ScrollbarBg, to_imgui(kTransparent));
  set(ImGuiCol_ScrollbarGrab, to_imgui(p.control));
  set(ImGuiCol_ScrollbarGrabHovered, hovered);
  set(ImGuiCol_ScrollbarGrabActive, to_imgui(p.accent));
  set(ImGuiCol_CheckMark, to_imgui(p.text));
  set(ImGuiCol_SliderGrab, to_imgui(p.accent));
  set(ImGuiCol_SliderGrabActive, to_imgui(p.primary));
  set(ImGuiCol_Button, to_imgui(p.control));
  set(ImGuiCol_ButtonHovered, hovered);
  set(ImGuiCol_ButtonActive, to_imgui(p.accent));
  set(ImGuiCol_Header, selection);
  set(ImGuiCol_HeaderHovered, hovered);
  set(ImGuiCol_HeaderActive, selection);
  set(ImGuiCol_Separator, to_imgui(p.border));
  set(ImGuiCol_SeparatorHovered, to_imgui(p.accent));
  set(ImGuiCol_SeparatorActive, to_imgui(p.accent));
  set(ImGuiCol_ResizeGrip, to_imgui(kTransparent));
  set(ImGuiCol_ResizeGripHovered, to_imgui(scale(p.accent, 0.5f)));
  set(ImGuiCol_ResizeGripActive, to_imgui(p.accent));
  set(ImGuiCol_Tab, to_imgui(p.control));
  set(ImGuiCol_TabHovered, hovered);
  set(ImGuiCol_TabActive, selection);
  set(ImGuiCol_TabUnfocused, to_imgui(p.control));
  set(ImGuiCol_TabUnfocusedActive, selection);
  set(ImGuiCol_TableHeaderBg, to_imgui(kTransparent));
  set(ImGuiCol_TableBorderStrong, to_imgui(p.border));
  set(ImGuiCol_TableBorderLight, to_imgui(p.border));
  set(ImGuiCol_TableRowBg, to_imgui(kTransparent));
  set(ImGuiCol_TableRowBgAlt, to_imgui(p.stripe));
  set(ImGuiCol_TextSelectedBg, selection);
  set(ImGuiCol_DragDropTarget, to_imgui(p.accent));
  set(ImGuiCol_NavHighlight, to_imgui(p.accent));
  // Must stay last: a size assigned after it would remain in points. At scale 1.5 a rounding of 10
  // becomes 15.
  scale_style(style, ui_scale);
  return style;
}

void apply_text_styles(const ThemePalette& palette, bool compact_density, float scale) {
  // ImGui's GetStyle and GetIO need a current context, so this test comes before both.
  if (!ImGui::GetCurrentContext()) return;
  ImGui::GetStyle() = build_style(palette, compact_density, scale);
  // The toolkit's pointer distances are pixels too.
  ImGuiIO& io = ImGui::GetIO();
  // 6 points are 9 pixels at scale 1.5. Unscaled, a small hand movement would count as a drag
  // sooner on a dense display.
  io.MouseDragThreshold = 6.0f * scale;
  io.MouseDoubleClickMaxDist = 6.0f * scale;
  // ImGui takes up the default font at its next NewFrame; a null pointer here makes it use the
  // first font of the atlas.
  ImFont* body = font_for(kBodyStyle);
  ImGui::GetIO().FontDefault = body;
}

}  // namespace tarvine
