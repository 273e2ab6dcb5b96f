/*
 * Draws a framed card holding three stacked labels, then paints an accent bar over its left side.
 * The bar has to come last because its height follows from the rectangle that the frame reports.
 */
#include "feeder/widgets/status_card.h"

#include <imgui.h>

#include "feeder/widgets/frame.h"
#include "feeder/widgets/text.h"

namespace tarvine {

void status_card(UiScale px, const ThemePalette& p, bool compact, std::string_view title,
                 std::string_view value, std::string_view subtitle, Color32 value_color,
                 Color32 bar_color, float min_width) {
  const FrameLook look{p.card, {1.0f, p.border}, 14.0f, status_card_margins(compact)};
  const auto [min, max] = framed(px, look, {}, [&] {
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing,
                        ImVec2(ImGui::GetStyle().ItemSpacing.x, px(4.0f)));
    ImGui::BeginGroup();
    ImGui::Dummy(ImVec2(min_width, 0.0f));  // the column's least width
    // The empty item above still adds one 4-point item spacing; stepping back by the same amount
    // keeps the title at the top.
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() - px(4.0f));
    text_label(title, {10.5f, FontFamily::Proportional}, p.text_faint);
    text_label(value, {17.5f, FontFamily::Sora}, value_color);
    text_label(subtitle, {11.0f, FontFamily::Proportional}, p.text_muted);
    ImGui::EndGroup();
    ImGui::PopStyleVar();
  });
  // Spans 1 to 4 points from the left edge, so the 1-point border stays visible beside it.
  ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(min.x + px(1.0f), min.y + px(10.0f)),
                                            ImVec2(min.x + px(4.0f), max.y - px(10.0f)),
                                            to_imgui(bar_color), px(2.0f));
}

}  // namespace tarvine
