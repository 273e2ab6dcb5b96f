/*
 * Draws a box behind content whose size is known only afterwards. The constructor splits the draw
 * list in two, sends the content to the upper channel and narrows the window's content region to
 * the frame's inner edge; the destructor measures the content, restores the region and paints the
 * box in the lower channel. Groups make the whole frame one ImGui item, so the caller can read its
 * rectangle afterwards. Constructor and destructor must run in the same window, with all groups
 * opened between them closed.
 */
#include "feeder/widgets/frame.h"

#include <imgui_internal.h>

namespace tarvine {

FrameScope::FrameScope(UiScale px, const FrameLook& look, FrameSize size)
    : look_{look.fill, px(look.stroke), px(look.rounding), px(look.margin)} {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  draw_list_ = window->DrawList;
  start_ = ImGui::GetCursorScreenPos();
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  // Only a negative size is replaced by the available space; 0 means no minimum, so the content
  // decides.
  min_size_ = ImVec2(size.min_width < 0.0f ? avail.x : size.min_width,
                     size.min_height < 0.0f ? avail.y : size.min_height);

  splitter_.Split(draw_list_, 2);
  splitter_.SetCurrentChannel(draw_list_, 1);
  ImGui::BeginGroup();  // the whole frame becomes one item
  ImGui::SetCursorScreenPos(ImVec2(start_.x + look_.margin.left, start_.y + look_.margin.top));

  // The content sees the frame's inner edge as the end of the region, so
  // children, tables and wrapped text that fill it keep the right margin.
  saved_content_max_ = window->ContentRegionRect.Max;
  saved_work_max_ = window->WorkRect.Max;
  // With no minimum width, the region's old right edge is the limit, less the margin.
  const float right = (min_size_.x > 0.0f ? start_.x + min_size_.x : saved_content_max_.x) -
                      look_.margin.right;
  const float bottom = (min_size_.y > 0.0f ? start_.y + min_size_.y : saved_content_max_.y) -
                       look_.margin.bottom;
  window->ContentRegionRect.Max = ImVec2(right, bottom);
  window->WorkRect.Max = ImVec2(right, bottom);
  ImGui::BeginGroup();
}

FrameScope::~FrameScope() {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  ImGui::EndGroup();
  // Has to be read right after EndGroup, since the Dummy below becomes the last item and replaces
  // this rectangle.
  ImVec2 inner_max = ImGui::GetItemRectMax();
  window->ContentRegionRect.Max = saved_content_max_;
  window->WorkRect.Max = saved_work_max_;

  ImVec2 max(inner_max.x + look_.margin.right, inner_max.y + look_.margin.bottom);
  // An empty frame still gets room for its margins.
  max.x = ImMax(max.x, start_.x + look_.margin.left + look_.margin.right);
  max.y = ImMax(max.y, start_.y + look_.margin.top + look_.margin.bottom);
  // Content ending at 250 with a margin of 12 reaches 262; a frame from 100 with minimum width 200
  // is widened to 300.
  max.x = ImMax(max.x, start_.x + min_size_.x);
  max.y = ImMax(max.y, start_.y + min_size_.y);
  ImGui::SetCursorScreenPos(start_);
  // Reserves the full rectangle inside the outer group, so margins and minimum size count in the
  // layout and not just the content.
  ImGui::Dummy(ImVec2(max.x - start_.x, max.y - start_.y));
  ImGui::EndGroup();

  // Channel 0 is merged beneath channel 1, so the fill painted last still lies behind the content.
  splitter_.SetCurrentChannel(draw_list_, 0);
  if (look_.fill.a != 0) {
    draw_list_->AddRectFilled(start_, max, to_imgui(look_.fill), look_.rounding);
  }
  if (look_.stroke.width > 0.0f && look_.stroke.color.a != 0) {
    draw_list_->AddRect(start_, max, to_imgui(look_.stroke.color), look_.rounding, 0,
                        look_.stroke.width);
  }
  splitter_.Merge(draw_list_);
}

FrameLook tab_card_look(const ThemePalette& palette, bool compact, bool holds_table) {
  return {palette.card, {1.0f, palette.border}, 14.0f, tab_card_margins(compact, holds_table)};
}

}  // namespace tarvine
