// The tab bar: the five tab buttons and, at the right, the tick counter.
#include <algorithm>
#include <string>

#include <fmt/format.h>
#include <imgui.h>

#include "feeder/app.h"
#include "feeder/panels.h"
#include "feeder/theme/look.h"
#include "feeder/theme/panel_rules.h"
#include "feeder/widgets/buttons.h"
#include "feeder/widgets/frame.h"
#include "feeder/widgets/text.h"

namespace tarvine {

namespace {

// Places the tabs from the left, each after the measured right edge of the one before, and the
// counter from the right by its precomputed size. The selected tab lives in the app, where a click
// changes it for the rest of the window to read.
constexpr float kTabSpacing = 8.0f;
constexpr TextStyle kTabStyle{13.0f, FontFamily::Proportional};
constexpr TextStyle kTicksStyle{11.5f, FontFamily::Monospace};
constexpr Margins kTicksMargins{10.0f, 10.0f, 3.0f, 3.0f};

}  // namespace

void draw_tab_bar(FeederApp& app) {
  const ThemePalette p = palette_of(app);
  const UiScale px = app.ui_scale;
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  const float right = origin.x + ImGui::GetContentRegionAvail().x;
  // Before a bar store exists the counter shows 0.
  const std::string ticks =
      fmt::format("Ticks Processed: {}", app.bar_store ? app.bar_store->tick_count() : 0);
  const Margins m = px(kTicksMargins);
  // Must match the margins and style of the framed counter below, or it will not end at the right
  // edge.
  const ImVec2 ticks_size(m.left + text_size(ticks, kTicksStyle).x + m.right,
                          m.top + line_height(kTicksStyle) + m.bottom);
  const float row_height = std::max(button_height(px, kTabStyle), ticks_size.y);

  float x = origin.x;
  int index = 0;
  for (MainTab tab : kAllMainTabs) {
    // The id stays the same while the log count in the label changes.
    const std::string label =
        fmt::format("{}###tab{}", main_tab_label(tab, app.log_lines.size()), index++);
    ImGui::SetCursorScreenPos(ImVec2(x, origin.y));
    center_next_in_row(origin.y, row_height, button_height(px, kTabStyle));
    // The look is chosen before the click is known, so a newly clicked tab is first drawn as
    // selected in the next frame.
    if (styled_button(px, label, tab_button_look(app.selected_tab == tab, p), kTabStyle)) {
      app.selected_tab = tab;
    }
    // Uses the drawn button's edge, because label widths vary with the log count.
    x = ImGui::GetItemRectMax().x + px(kTabSpacing);
  }

  ImGui::SetCursorScreenPos(ImVec2(right - ticks_size.x, origin.y));
  center_next_in_row(origin.y, row_height, ticks_size.y);
  framed(px, {p.control, {1.0f, p.border}, 99.0f, kTicksMargins}, {},
         [&] { text_label(ticks, kTicksStyle, p.primary); });

  ImGui::SetCursorScreenPos(origin);
  ImGui::Dummy(ImVec2(0.0f, row_height));
}

}  // namespace tarvine
