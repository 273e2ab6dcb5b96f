/*
 * Draws text in a chosen style and offers small layout helpers. The labels push font and colour
 * through a scoped object, whereas measuring asks the font directly and pushes nothing. Without a
 * font, labels keep the current one, the measured size is zero and the line height falls back to
 * the style's own size.
 */
#include "feeder/widgets/text.h"

#include <cfloat>

#include <imgui_internal.h>

namespace tarvine {

ScopedText::ScopedText(const TextStyle& style, Color32 color) {
  if (ImFont* font = font_for(style)) {
    ImGui::PushFont(font);
    font_pushed_ = true;
  }
  ImGui::PushStyleColor(ImGuiCol_Text, to_imgui(color));
}

ScopedText::~ScopedText() {
  ImGui::PopStyleColor();
  if (font_pushed_) ImGui::PopFont();
}

void text_label(std::string_view text, const TextStyle& style, Color32 color) {
  ScopedText scoped(style, color);
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
}

void text_wrapped(std::string_view text, const TextStyle& style, Color32 color) {
  ScopedText scoped(style, color);
  // Zero wraps at the right edge of the content region; a negative value would turn wrapping off.
  ImGui::PushTextWrapPos(0.0f);
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::PopTextWrapPos();
}

ImVec2 text_size(std::string_view text, const TextStyle& style) {
  ImFont* font = font_for(style);
  if (!font) return ImVec2(0.0f, 0.0f);
  return font->CalcTextSizeA(font->FontSize, FLT_MAX, 0.0f, text.data(),
                             text.data() + text.size());
}

float line_height(const TextStyle& style) {
  ImFont* font = font_for(style);
  return font ? font->FontSize : style.size;
}

void add_space(UiScale px, float points) {
  ImGui::SetCursorPosY(ImGui::GetCursorPosY() + px(points));
}

void vertical_separator(UiScale px, const ThemePalette& palette, float height, float spacing) {
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  const float width = px(spacing);
  ImGui::Dummy(ImVec2(width, height));
  // The half pixel centres the line on a pixel column: with pos.x 10 and width 6, x is 13.5.
  const float x = IM_FLOOR(pos.x + width * 0.5f) + 0.5f;
  ImGui::GetWindowDrawList()->AddLine(ImVec2(x, pos.y), ImVec2(x, pos.y + height),
                                      to_imgui(palette.border), px(1.0f));
}

void center_next_in_row(float row_top, float row_height, float item_height) {
  // An item taller than its row starts at the row's top instead of above it.
  const float offset = row_height > item_height ? (row_height - item_height) * 0.5f : 0.0f;
  ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, row_top + offset));
}

}  // namespace tarvine
