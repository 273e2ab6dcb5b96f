// The header: logo, brand, and on the right the theme button, the stream
// pill and the feed button.
#include <algorithm>
#include <string>

#include <fmt/format.h>
#include <imgui.h>

#include "core/base/version.h"
#include "feeder/app.h"
#include "feeder/panels.h"
#include "feeder/theme/look.h"
#include "feeder/theme/panel_rules.h"
#include "feeder/widgets/buttons.h"
#include "feeder/widgets/frame.h"
#include "feeder/widgets/logo.h"
#include "feeder/widgets/text.h"

namespace tarvine {

namespace {

// Lays out one row by hand: the left side grows from the panel's origin, while the right side is
// measured first and placed backwards from the right edge. Because ImGui items are positioned by
// absolute coordinates here, the measuring functions must agree with the drawing ones. The tallest
// of the four measured parts sets the row height, in which the logo, the brand block, the pill and
// the buttons are centred. Clicks act directly on the app: they start or stop the feed, or toggle
// the Appearance Studio.
constexpr float kRowSpacing = 10.0f;
constexpr float kLogoMargin = 3.0f;
constexpr TextStyle kBrandStyle{20.0f, FontFamily::Sora};
constexpr TextStyle kBrandSuffixStyle{16.0f, FontFamily::Sora};
constexpr TextStyle kVersionStyle{11.0f, FontFamily::Monospace};
constexpr TextStyle kTaglineStyle{11.5f, FontFamily::Proportional};
constexpr TextStyle kPillDotStyle{10.5f, FontFamily::Proportional};
constexpr TextStyle kPillTextStyle{12.0f, FontFamily::Proportional};
constexpr Margins kPillMargins{11.0f, 11.0f, 5.0f, 5.0f};

const char* const kTagline = "Multi-Broker Real-Time Market Engine \xC2\xB7 C-ABI Plugin & COM OLE";
const char* const kThemeHint = "Customize Theme, Accent & Density (Zentra Appearance Studio)";

// Positions and sizes here are pixels; the constants above are points.
void put(float x, float row_top, float row_height, float item_height) {
  ImGui::SetCursorScreenPos(ImVec2(x, row_top));
  center_next_in_row(row_top, row_height, item_height);
}

// Draws one text at (x, centred in the row) and returns its right edge.
float row_text(std::string_view text, const TextStyle& style, Color32 color, float x,
               float row_top, float row_height) {
  // The item height passed on must be that of the style drawn next, or the text sits off centre.
  put(x, row_top, row_height, line_height(style));
  text_label(text, style, color);
  return ImGui::GetItemRectMax().x;
}

// Counts the margin twice, for top and bottom; header_logo draws its frame with the same
// kLogoMargin, so a change there must keep this sum true.
float logo_frame_height(UiScale px) { return px(kLogoHeightPoints + 2.0f * kLogoMargin); }

void header_logo(UiScale px, const ThemePalette& p, float x, float row_top, float row_height) {
  put(x, row_top, row_height, logo_frame_height(px));
  const FrameLook look{rgb(0xfefefe), {1.0f, p.border_strong}, 8.0f,
                       {kLogoMargin, kLogoMargin, kLogoMargin, kLogoMargin}};
  framed(px, look, {}, [px] { logo_image(px, 6.0f); });
}

// The 1-point gap between the two lines appears again in header_brand, where the tagline is
// placed; change both together.
float brand_height(UiScale px) {
  return line_height(kBrandStyle) + px(1.0f) + line_height(kTaglineStyle);
}

void header_brand(UiScale px, const ThemePalette& p, float x, float row_top, float row_height) {
  // Centres the two lines as one block: with a row of 50 pixels and a block of 40, the first line
  // starts 5 pixels down.
  const float top = row_top + (row_height - brand_height(px)) * 0.5f;
  const float line1 = line_height(kBrandStyle);
  // Each piece starts at the right edge the one before returned, so the differently coloured parts
  // read as one line.
  float at = row_text("Tar", kBrandStyle, p.text_strong, x, top, line1);
  at = row_text("vine", kBrandStyle, p.primary, at, top, line1);
  at = row_text(" | AmiBroker ZuriZure", kBrandSuffixStyle, p.accent, at, top, line1);
  row_text(fmt::format("v{}", kVersion), kVersionStyle, p.text_faint, at + px(6.0f), top, line1);
  ImGui::SetCursorScreenPos(ImVec2(x, top + line1 + px(1.0f)));
  text_label(kTagline, kTaglineStyle, p.text_faint);
}

std::string pill_text(const FeederApp& app) {
  return fmt::format("{} \xC2\xB7 {}", broker_display(app.config.active_broker),
                     stream_status_text(app.stream_status));
}

// Adds up what stream_status_pill draws: left margin, dot, 6-point gap, text, right margin. The
// pill is placed by this width, so a changed gap or style there must be repeated here.
ImVec2 pill_size(UiScale px, const std::string& text) {
  const float dot = text_size("\xE2\x97\x8F", kPillDotStyle).x;
  const float inner_h = std::max(line_height(kPillDotStyle), line_height(kPillTextStyle));
  const Margins m = px(kPillMargins);
  return ImVec2(m.left + dot + px(6.0f) + text_size(text, kPillTextStyle).x + m.right,
                m.top + inner_h + m.bottom);
}

void stream_status_pill(UiScale px, const ThemePalette& p, const FeederApp& app,
                        const std::string& text) {
  const PillColors colors = stream_pill_colors(app.stream_status.kind, p);
  const FrameLook look{colors.fill, {1.0f, scale(colors.text, 0.45f)}, 99.0f, kPillMargins};
  framed(px, look, {}, [&] {
    const ImVec2 start = ImGui::GetCursorScreenPos();
    const float inner_h = std::max(line_height(kPillDotStyle), line_height(kPillTextStyle));
    // The dot and the text have different line heights; both are centred in the taller one, the
    // same height pill_size counts.
    const float after_dot =
        row_text("\xE2\x97\x8F", kPillDotStyle, colors.text, start.x, start.y, inner_h);
    row_text(text, kPillTextStyle, p.text, after_dot + px(6.0f), start.y, inner_h);
  });
}

}  // namespace

void draw_header(FeederApp& app) {
  const ThemePalette p = palette_of(app);
  const UiScale px = app.ui_scale;
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  const float right = origin.x + ImGui::GetContentRegionAvail().x;

  const std::string theme_label =
      fmt::format("\xE2\x97\x90 {}", theme_mode_display(app.config.theme_mode));
  const std::string pill = pill_text(app);
  const FeedButton feed = feed_button_choice(app.feed_active(), app.required_update.has_value());
  // For FeedButton::None this still picks the start label, but nothing then measures or draws it.
  const char* feed_label = feed == FeedButton::Stop ? "\xE2\x96\xA0 Stop Live Feed"
                                                    : "\xE2\x96\xB6 Start Live Feed";
  // Needed before anything is drawn, since the items are centred in this height as they are
  // placed.
  const float row_height = std::max({logo_frame_height(px), brand_height(px), button_height(px),
                                     pill_size(px, pill).y});

  header_logo(px, p, origin.x, origin.y, row_height);
  // Reads the logo's right edge from the last ImGui item, so nothing may be submitted between the
  // two calls.
  header_brand(px, p, ImGui::GetItemRectMax().x + px(kRowSpacing), origin.y, row_height);

  // Right to left: the feed button at the right edge, then the pill, then
  // the theme button.
  float x = right;
  // Without a button no width or spacing is taken off, and the pill moves to the right edge.
  if (feed != FeedButton::None) {
    x -= button_width(feed_label);
    put(x, origin.y, row_height, button_height(px));
    if (feed == FeedButton::Stop) {
      // The label and the pill's text were built earlier in this frame, so a click changes them
      // from the next frame on.
      if (filled_button(px, p, feed_label, p.danger, kWhite)) app.stop_feed();
    } else {
      if (filled_button(px, p, feed_label, p.primary, p.on_primary)) app.start_feed();
    }
    x -= px(kRowSpacing);
  }
  const ImVec2 pill_dims = pill_size(px, pill);
  // At scale 1 with the right edge at 1000 and a feed button 120 wide, the pill ends at 870; if it
  // is 200 wide it starts at 670, and the theme button ends at 660.
  x -= pill_dims.x;
  put(x, origin.y, row_height, pill_dims.y);
  stream_status_pill(px, p, app, pill);
  x -= px(kRowSpacing);

  x -= button_width(theme_label);
  put(x, origin.y, row_height, button_height(px));
  // ImGui takes the id from the part after ###, so the button keeps its identity when the label
  // changes with the mode. The width above is measured without this suffix, which is not
  // displayed.
  if (soft_button(px, p, theme_label + "###theme", p.text,
                  app.appearance_open ? p.accent : p.border_strong)) {
    app.appearance_open = !app.appearance_open;
  }
  // Refers to the last item, so it must directly follow the theme button.
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", kThemeHint);

  // The panel is exactly one row high.
  ImGui::SetCursorScreenPos(origin);
  // The cursor was moved by hand for each item; going back to the origin and reserving the row's
  // height gives ImGui the true extent whichever item came last.
  ImGui::Dummy(ImVec2(0.0f, row_height));
}

}  // namespace tarvine
