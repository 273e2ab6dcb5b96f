// The status bar: plugin server, OLE route, the last status message, and at
// the right the two links and the current theme.
#include <algorithm>
#include <string>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "core/platform/browser_launcher.h"
#include "feeder/app.h"
#include "feeder/panels.h"
#include "feeder/theme/look.h"
#include "feeder/theme/panel_rules.h"
#include "feeder/widgets/buttons.h"
#include "feeder/widgets/text.h"

namespace tarvine {

namespace {

// Fills one row from both ends: a cursor-like Row runs from the left through the plugin, OLE and
// update notes, and a second one starts where the right-hand group must begin to end at the
// panel's edge. The group's width is therefore worked out before the status message, which gets
// the space left between them. Row helpers place an item and move the position on, so the calls
// must come in left-to-right order within each Row.
constexpr float kRowSpacing = 12.0f;
constexpr float kLinkSpacing = 8.0f;
constexpr float kSeparatorSpacing = 6.0f;
constexpr TextStyle kMonoStyle{11.5f, FontFamily::Monospace};
constexpr TextStyle kStatusStyle{11.5f, FontFamily::Proportional};
constexpr TextStyle kLinkStyle{11.0f, FontFamily::Proportional};
constexpr float kTooltipWidth = 500.0f;

const char* const kCloudLabel = "Tarvine Cloud \xE2\x86\x97";
const char* const kTelegramLabel = "Telegram";

// Pixels; the constants above are points.
struct Row {
  UiScale px;
  float top;
  float height;
  // Left edge of the next item.
  float x;
};

// Moves x on before the item is drawn, so the caller must submit exactly one item next and pass
// the width it will really take.
void row_item(Row& row, float width, float height) {
  ImGui::SetCursorScreenPos(ImVec2(row.x, row.top));
  center_next_in_row(row.top, row.height, height);
  row.x += width;
}

void row_text(Row& row, std::string_view text, const TextStyle& style, Color32 color,
              float spacing_after) {
  row_item(row, text_size(text, style).x, line_height(style));
  text_label(text, style, color);
  row.x += row.px(spacing_after);
}

void row_separator(Row& row, const ThemePalette& p, float spacing_after) {
  const float height = line_height(kStatusStyle) + row.px(4.0f);
  // The width given here and the spacing given to vertical_separator are the same constant, which
  // the links_left sum counts too.
  row_item(row, row.px(kSeparatorSpacing), height);
  vertical_separator(row.px, p, height, kSeparatorSpacing);
  row.x += row.px(spacing_after);
}

// The status text on one line, cut with an ellipsis where the room ends;
// hovering shows the whole message.
void status_text(const ThemePalette& p, const std::string& shown, const std::string& whole,
                 Row& row, float room) {
  // On a narrow window the fixed items may use up the row; the message is then left out, tooltip
  // included.
  if (room <= 0.0f) return;
  ImFont* font = font_for(kStatusStyle);
  const ImVec2 full = text_size(shown, kStatusStyle);
  // A message 700 pixels wide in a room of 400 gets 400 and an ellipsis; one of 200 keeps its 200.
  const float width = std::min(full.x, room);
  row_item(row, width, line_height(kStatusStyle));
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  const ImRect bb(pos, ImVec2(pos.x + width, pos.y + full.y));
  ImGui::ItemSize(bb);
  // ItemAdd registers the rectangle for the hover test below and returns false when it is clipped
  // away. Leaving here, before the pushes, keeps the font and colour stacks balanced.
  if (!ImGui::ItemAdd(bb, ImGui::GetID("##status_text"))) return;
  // RenderTextEllipsis draws with the current font, which must be the one `full` was measured
  // with.
  ImGui::PushFont(font);
  ImGui::PushStyleColor(ImGuiCol_Text, to_imgui(p.text_muted));
  ImGui::RenderTextEllipsis(ImGui::GetWindowDrawList(), bb.Min, bb.Max, bb.Max.x, bb.Max.x,
                            shown.c_str(), shown.c_str() + shown.size(), &full);
  ImGui::PopStyleColor();
  ImGui::PopFont();
  if (ImGui::IsItemHovered()) {
    ImGui::BeginTooltip();
    ImGui::PushTextWrapPos(row.px(kTooltipWidth));
    // Unformatted, so a percent sign in a message is shown as it is.
    ImGui::TextUnformatted(whole.c_str(), whole.c_str() + whole.size());
    ImGui::PopTextWrapPos();
    ImGui::EndTooltip();
  }
}

void open_link(const std::string& url) {
  // A bad address or a missing browser shows nothing and logs nothing.
  (void)open_in_default_browser(url);
}

}  // namespace

void draw_status_bar(FeederApp& app) {
  const ThemePalette p = palette_of(app);
  const UiScale px = app.ui_scale;
  const AppConfig& config = app.config;
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  const float right = origin.x + ImGui::GetContentRegionAvail().x;
  const float link_height = button_height(px, kLinkStyle);
  // The link buttons are drawn last but may be the tallest items, so their height counts from the
  // start.
  Row row{px, origin.y, std::max(link_height, line_height(kMonoStyle)), origin.x};

  // The colour follows the setting, not the state of a connection.
  row_text(row, fmt::format("\xE2\x97\x8F IPC 127.0.0.1:{}", config.ipc_port), kMonoStyle,
           config.enable_plugin_ipc ? p.success_text : p.text_faint, kRowSpacing);
  row_separator(row, p, kRowSpacing);
  const bool ole_available = app.env().ole_route_available;
  // Highlighted when the push is both switched on and available; either one missing makes it
  // faint.
  row_text(row, ole_push_label(config.enable_ole_push, ole_available), kMonoStyle,
           config.enable_ole_push && ole_available ? p.accent : p.text_faint, kRowSpacing);
  row_separator(row, p, kRowSpacing);
  if (app.required_update) {
    row_text(row,
             fmt::format("\xE2\x97\x8F Update Required (v{})", app.required_update->latest_version),
             kMonoStyle, p.danger, kRowSpacing);
    row_separator(row, p, kRowSpacing);
  }

  // The right-hand group, right to left: cloud link, Telegram, separator,
  // theme line. Its width is known before the status text takes the rest.
  const std::string theme_line =
      fmt::format("Theme: {} \xC2\xB7 {}", theme_mode_display(config.theme_mode),
                  accent_color_display(config.accent_color));
  const float cloud_w = button_width(kCloudLabel, kLinkStyle);
  const float telegram_w = button_width(kTelegramLabel, kLinkStyle);
  const float theme_w = text_size(theme_line, kLinkStyle).x;
  // With right at 1000 and widths of 110, 80 and 150 at scale 1, this gives 1000 - 110 - 8 - 80 -
  // 8 - 6 - 8 - 150 = 630. The drawing below adds the same parts back up, so the cloud link starts
  // at 890 and ends at 1000.
  const float links_left = right - cloud_w - px(kLinkSpacing) - telegram_w - px(kLinkSpacing) -
                           px(kSeparatorSpacing) - px(kLinkSpacing) - theme_w;

  // Keeps one row spacing free before the right-hand group; if row.x is 400 and the group starts
  // at 630, the room is 218.
  status_text(p, status_bar_text(app.last_status), app.last_status, row,
              links_left - px(kRowSpacing) - row.x);

  Row links{px, row.top, row.height, links_left};
  row_text(links, theme_line, kLinkStyle, p.text_faint, kLinkSpacing);
  row_separator(links, p, kLinkSpacing);
  // The gap is included in the advance so that x lands on the cloud link's left edge; the button
  // itself takes its own width.
  row_item(links, telegram_w + px(kLinkSpacing), link_height);
  if (tinted_button(px, kTelegramLabel, kLinkStyle, p.text_muted, kTransparent,
                    {1.0f, p.border_strong}, p.accent, 8.0f)) {
    open_link(config.tarvine_telegram_url);
  }
  row_item(links, cloud_w, link_height);
  if (tinted_button(px, kCloudLabel, kLinkStyle, p.accent, kTransparent,
                    {1.0f, scale(p.accent, 0.45f)}, p.accent, 8.0f)) {
    open_link(config.tarvine_platform_url);
  }

  ImGui::SetCursorScreenPos(origin);
  // Reserves the row from its origin, since the hand-placed items left the cursor elsewhere.
  ImGui::Dummy(ImVec2(0.0f, row.height));
}

}  // namespace tarvine
