#pragma once
// A framed box around some content: fill, border, rounding and inner
// margins, drawn behind the content once its size is known.

#include <utility>

#include <imgui.h>

#include "feeder/theme/button_look.h"
#include "feeder/theme/panel_rules.h"
#include "feeder/theme/ui_scale.h"

namespace tarvine {

// In points.
struct FrameLook {
  Color32 fill;
  Stroke stroke;
  float rounding = 0.0f;
  Margins margin;
};

// Frame sizes in pixels: a negative width or height fills what is available.
struct FrameSize {
  float min_width = 0.0f;
  float min_height = 0.0f;
};

inline constexpr FrameSize kFillAvailable{-1.0f, -1.0f};
inline constexpr FrameSize kFillWidth{-1.0f, 0.0f};

class FrameScope {
 public:
  FrameScope(UiScale px, const FrameLook& look, FrameSize size = {});
  ~FrameScope();
  FrameScope(const FrameScope&) = delete;
  FrameScope& operator=(const FrameScope&) = delete;

 private:
  FrameLook look_;
  ImDrawListSplitter splitter_;
  ImDrawList* draw_list_ = nullptr;
  ImVec2 start_;
  ImVec2 min_size_;
  ImVec2 saved_content_max_;
  ImVec2 saved_work_max_;
};

// Draws `body` inside the frame and returns the frame's rectangle.
template <class Body>
std::pair<ImVec2, ImVec2> framed(UiScale px, const FrameLook& look, FrameSize size, Body&& body) {
  {
    FrameScope scope(px, look, size);
    body();
  }
  return {ImGui::GetItemRectMin(), ImGui::GetItemRectMax()};
}

// The card that holds a tab's content: fill `card`, 1-point `border`,
// rounding 14, margins by density (and whether it holds a table).
FrameLook tab_card_look(const ThemePalette& palette, bool compact, bool holds_table = false);

}  // namespace tarvine
