/*
 * Draws the window's buttons on ImGui's internal item functions, so that each state can have its
 * own fill, border and text colour. The tinted, filled and soft variants only build a look and
 * pass it to styled_button, which measures, registers, tests for input and paints, in that order.
 * The width and height functions use the same measures, so callers can lay out a row before
 * drawing it.
 */
#include "feeder/widgets/buttons.h"

#include <cfloat>

#include <imgui.h>
#include <imgui_internal.h>

#include "feeder/widgets/text.h"

namespace tarvine {

namespace {

// Buttons are never lower than this (points), like the toolkit's interact size.
constexpr float kMinButtonHeight = 18.0f;

// "Go##a" shows as "Go"; a label that starts with "##" shows no text.
std::string_view shown_part(std::string_view label) {
  const std::size_t hidden = label.find("##");
  return hidden == std::string_view::npos ? label : label.substr(0, hidden);
}

}  // namespace

float button_width(std::string_view label, const TextStyle& style) {
  // Must stay equal to the width in styled_button, and depends on the frame padding in force when
  // it is called.
  return text_size(shown_part(label), style).x + ImGui::GetStyle().FramePadding.x * 2.0f;
}

float button_height(UiScale px, const TextStyle& style) {
  return ImMax(line_height(style) + ImGui::GetStyle().FramePadding.y * 2.0f, px(kMinButtonHeight));
}

bool styled_button(UiScale px, std::string_view label, const ButtonLook& points_look,
                   const TextStyle& style) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  if (window->SkipItems) return false;
  ImGuiContext& g = *GImGui;
  const std::string_view shown = shown_part(label);
  ImFont* font = font_for(style);
  const ImVec2 text = text_size(shown, style);
  const ImVec2 pad = g.Style.FramePadding;
  const ImVec2 size(text.x + pad.x * 2.0f, button_height(px, style));
  const ButtonLook look = px(points_look);

  const ImVec2 pos = window->DC.CursorPos;
  const ImRect bb(pos, ImVec2(pos.x + size.x, pos.y + size.y));
  ImGui::ItemSize(size, pad.y);
  // The id comes from the whole label, suffix included, so "Go##a" and "Go##b" look alike but stay
  // separate buttons.
  const ImGuiID id = window->GetID(label.data(), label.data() + label.size());
  // ItemSize has already reserved the space, so a button clipped out of view still keeps its place
  // in the layout.
  if (!ImGui::ItemAdd(bb, id)) return false;

  const bool disabled = (g.CurrentItemFlags & ImGuiItemFlags_Disabled) != 0;
  bool hovered = false, held = false;
  bool pressed = ImGui::ButtonBehavior(bb, id, &hovered, &held);
  if (disabled) pressed = hovered = held = false;

  ButtonState state = ButtonState::Inactive;
  // The order matters: a held button is usually hovered too, and must show as pressed.
  if (disabled) state = ButtonState::Disabled;
  else if (held) state = ButtonState::Pressed;
  else if (hovered) state = ButtonState::Hovered;
  const ButtonStateLook s = state_look(look, state);

  ImRect shape = bb;
  shape.Expand(px(s.expansion));
  ImDrawList* dl = window->DrawList;
  // Fully transparent fills and borders are skipped, adding nothing to the draw list.
  if (s.fill.a != 0) dl->AddRectFilled(shape.Min, shape.Max, to_imgui(s.fill), s.rounding);
  if (s.stroke.width > 0.0f && s.stroke.color.a != 0) {
    dl->AddRect(shape.Min, shape.Max, to_imgui(s.stroke.color), s.rounding, 0, s.stroke.width);
  }
  if (font && !shown.empty()) {
    // Centred on bb and floored to whole pixels, which keeps the glyphs from blurring.
    const ImVec2 at(IM_FLOOR(bb.Min.x + (size.x - text.x) * 0.5f),
                    IM_FLOOR(bb.Min.y + (size.y - text.y) * 0.5f));
    dl->AddText(font, font->FontSize, at, to_imgui(s.text), shown.data(),
                shown.data() + shown.size());
  }
  if (hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  return pressed;
}

bool tinted_button(UiScale px, std::string_view label, const TextStyle& style, Color32 text_color,
                   Color32 fill, Stroke stroke, Color32 tint, float rounding) {
  return styled_button(px, label, tinted_look(text_color, fill, stroke, tint, rounding), style);
}

bool filled_button(UiScale px, const ThemePalette& palette, std::string_view label, Color32 fill,
                   Color32 text_color) {
  return styled_button(px, label, filled_look(palette, fill, text_color));
}

bool soft_button(UiScale px, const ThemePalette& palette, std::string_view label,
                 Color32 text_color, Color32 border_color) {
  return styled_button(px, label, soft_look(palette, text_color, border_color));
}

}  // namespace tarvine
