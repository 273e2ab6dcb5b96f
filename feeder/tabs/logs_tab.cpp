// Activity Logs: every logged line, oldest first, coloured by its kind, in a
// list that follows new lines while the user has not scrolled up.
#include <algorithm>

#include <imgui.h>

#include "feeder/app.h"
#include "feeder/panels.h"
#include "feeder/theme/log_line_color.h"
#include "feeder/theme/look.h"
#include "feeder/widgets/buttons.h"
#include "feeder/widgets/frame.h"
#include "feeder/widgets/text.h"

namespace tarvine {

namespace {

constexpr TextStyle kTitleStyle{16.0f, FontFamily::Sora};

void logs_tab(FeederApp& app, const ThemePalette& p) {
  const UiScale px = app.ui_scale;
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  const float right = origin.x + ImGui::GetContentRegionAvail().x;
  const float row_height = std::max(line_height(kTitleStyle), button_height(px));

  ImGui::SetCursorScreenPos(origin);
  center_next_in_row(origin.y, row_height, line_height(kTitleStyle));
  text_label("System & Market Streamer Logs", kTitleStyle, p.text_strong);

  ImGui::SetCursorScreenPos(ImVec2(right - button_width("Clear Logs"), origin.y));
  center_next_in_row(origin.y, row_height, button_height(px));
  // Clearing is silent: no log line, and the status text stays.
  if (soft_button(px, p, "Clear Logs", p.text_muted, p.border_strong)) app.log_lines.clear();

  ImGui::SetCursorScreenPos(origin);
  ImGui::Dummy(ImVec2(0.0f, row_height));
  add_space(px, 8.0f);

  const FrameLook list_frame{p.code_bg, {1.0f, p.border}, 10.0f, {12.0f, 12.0f, 12.0f, 12.0f}};
  framed(px, list_frame, kFillAvailable, [&] {
    if (ImGui::BeginChild("##activity_log", ImVec2(0.0f, 0.0f), false)) {
      // Measured before this frame's lines: at the end last frame means follow.
      const bool at_bottom = ImGui::GetScrollY() >= ImGui::GetScrollMaxY();
      ImFont* font = font_for(kMonospaceStyle);
      if (font) ImGui::PushFont(font);
      ImGui::PushTextWrapPos(0.0f);
      for (const std::string& line : app.log_lines) {
        ImGui::PushStyleColor(ImGuiCol_Text, to_imgui(log_line_color(line, p)));
        ImGui::TextUnformatted(line.data(), line.data() + line.size());
        ImGui::PopStyleColor();
      }
      ImGui::PopTextWrapPos();
      if (font) ImGui::PopFont();
      if (at_bottom) ImGui::SetScrollHereY(1.0f);
    }
    ImGui::EndChild();
  });
}

}  // namespace

void draw_logs_tab(FeederApp& app) {
  const UiScale px = app.ui_scale;
  const ThemePalette p = palette_of(app);
  framed(px, tab_card_look(p, app.config.compact_density), kFillAvailable,
         [&] { logs_tab(app, p); });
}

}  // namespace tarvine
