// The update banner above the tab, and the update screen in its place.
#include <algorithm>
#include <cfloat>
#include <string>

#include <imgui.h>

#include <fmt/format.h>

#include "core/base/version.h"
#include "core/platform/browser_launcher.h"
#include "feeder/app.h"
#include "feeder/panels.h"
#include "feeder/tabs/update_view.h"
#include "feeder/theme/look.h"
#include "feeder/widgets/buttons.h"
#include "feeder/widgets/frame.h"
#include "feeder/widgets/text.h"

namespace tarvine {

namespace {

constexpr TextStyle kBannerStyle{12.0f, FontFamily::Proportional};
constexpr TextStyle kTitleStyle{20.0f, FontFamily::Sora};
constexpr TextStyle kVersionsStyle{12.0f, FontFamily::Monospace};
constexpr TextStyle kDetailStyle{12.0f, FontFamily::Proportional};
constexpr TextStyle kNotesStyle{11.5f, FontFamily::Proportional};
constexpr TextStyle kPreparingStyle{12.5f, FontFamily::Proportional};
// Both widths are in points and go through UiScale before they meet pixel positions.
constexpr float kScreenContentWidth = 500.0f;
constexpr float kBarWidth = 420.0f;

// The size of `text` wrapped at `wrap_width`.
ImVec2 wrapped_size(std::string_view text, const TextStyle& style, float wrap_width) {
  ImFont* font = font_for(style);
  // Without a font for the style, the text is measured in ImGui's current font.
  if (!font) return ImGui::CalcTextSize(text.data(), text.data() + text.size(), false, wrap_width);
  // FLT_MAX sets no limit on the line length, so only wrap_width breaks lines.
  return font->CalcTextSizeA(font->FontSize, FLT_MAX, wrap_width, text.data(),
                             text.data() + text.size());
}

// Moves the cursor so that an item `width` wide sits in the middle of the column.
void center_next(float column_left, float column_width, float width) {
  // In a column of 500 an item of 420 starts 40 pixels in. An item wider than the column starts at
  // the column's left edge, not to the left of it. The vertical position is kept.
  ImGui::SetCursorScreenPos(ImVec2(column_left + std::max(0.0f, (column_width - width) * 0.5f),
                                   ImGui::GetCursorScreenPos().y));
}

// A centred block of wrapped text; each line keeps the block's left edge.
// Widths and positions in pixels.
void centered_text(std::string_view text, const TextStyle& style, Color32 color,
                   float column_left, float column_width) {
  // The block is measured first, since its widest wrapped line, not the column, decides where it
  // starts.
  const ImVec2 size = wrapped_size(text, style, column_width);
  center_next(column_left, column_width, size.x);
  ScopedText scoped(style, color);
  // ImGui takes the wrap position in window coordinates, hence GetCursorPosX and not the screen
  // position used for centring. The extra pixel keeps rounding from breaking the widest line again
  // and making the block taller than measured.
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + size.x + 1.0f);
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::PopTextWrapPos();
}

// A framed, centred block of wrapped text.
void centered_framed_text(UiScale px, const FrameLook& look, std::string_view text,
                          const TextStyle& style, Color32 color, float column_left,
                          float column_width) {
  const Margins margin = px(look.margin);
  // The text wraps at what the margins leave of the column, so the frame around it stays within
  // the column. ImGui does not wrap at a width of zero or less, so a very narrow column still gets
  // 1.
  const float inner = std::max(1.0f, column_width - margin.left - margin.right);
  const ImVec2 size = wrapped_size(text, style, inner);
  const float outer = size.x + margin.left + margin.right;
  center_next(column_left, column_width, outer);
  // The width is fixed to the measured text plus margins, while height 0 lets the frame grow with
  // the lines.
  framed(px, look, FrameSize{outer, 0.0f}, [&] {
    ScopedText scoped(style, color);
    // FrameScope has already moved the cursor past the left margin, so the wrap position is
    // counted from the text's own left edge.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + size.x + 1.0f);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopTextWrapPos();
  });
}

void progress_bar(UiScale px, const ThemePalette& p, float fraction, const std::string& text,
                  float column_left, float column_width) {
  center_next(column_left, column_width, px(kBarWidth));
  ImGui::PushStyleColor(ImGuiCol_PlotHistogram, to_imgui(p.primary));
  ImGui::PushStyleColor(ImGuiCol_FrameBg, to_imgui(p.control));
  ImGui::PushStyleColor(ImGuiCol_Text, to_imgui(p.text_strong));
  // Height 0 gives ImGui's default bar height, which follows the font and frame padding.
  ImGui::ProgressBar(fraction, ImVec2(px(kBarWidth), 0.0f), text.c_str());
  // The count must match the three pushes above, or the colours leak into later widgets or the
  // style stack is popped too far.
  ImGui::PopStyleColor(3);
}

// Shows the failure message in a card and a centred row of buttons below it. The caller passes its
// own copy of the progress as `failed`, so the reference stays valid when a button resets
// app.update_progress.
void failure_element(UiScale px, const ThemePalette& p, FeederApp& app, const UpdateScreenModel& model,
                     const UpdateProgress& failed, float column_left, float column_width) {
  const FrameLook card{p.danger_bg, {1.0f, scale(p.danger_text, 0.45f)}, 10.0f,
                       {12.0f, 12.0f, 10.0f, 10.0f}};
  centered_framed_text(px, card, failed.message, kDetailStyle, p.text, column_left, column_width);
  add_space(px, 12.0f);

  const FailureButtons shown =
      failure_buttons(failed, app.config.tarvine_platform_url, model.required);
  const float spacing = ImGui::GetStyle().ItemSpacing.x;
  // The row is measured before it is drawn, because centring needs its full width. These labels,
  // conditions and gaps must mirror the buttons below; a label changed in one place only would put
  // the row off centre.
  float row = button_width("Retry Auto-Update");
  if (shown.download_manually) row += spacing + button_width("Download Manually ↗");
  if (shown.continue_anyway) row += spacing + button_width("Continue Anyway");
  center_next(column_left, column_width, row);

  if (filled_button(px, p, "Retry Auto-Update", p.primary, p.on_primary)) {
    // Clears the old failure before starting, so that start_update does not find it still
    // recorded.
    app.update_progress.reset();
    app.start_update(model.shown);
  }
  if (shown.download_manually) {
    ImGui::SameLine();
    if (soft_button(px, p, "Download Manually ↗", p.accent, scale(p.accent, 0.45f))) {
      (void)open_in_default_browser(failed.download_url);  // a failure is ignored
    }
  }
  if (shown.continue_anyway) {
    ImGui::SameLine();
    if (soft_button(px, p, "Continue Anyway", p.text_muted, p.border_strong)) {
      // Clearing the progress drops the failure; update_dismissed is the same flag that "Later"
      // sets in the banner.
      app.update_progress.reset();
      app.update_dismissed = true;
    }
  }
}

// Stacks title, versions, optional detail and release notes, then exactly one element chosen by
// the progress: start button, preparing label, bar or failure. `left` is a screen position and
// `width` the inner width of the card, both in pixels.
void update_progress_banner(UiScale px, const ThemePalette& p, FeederApp& app, const UpdateScreenModel& model,
                            float left, float width) {
  const std::string title =
      model.required ? "Update Required — Auto-Updating" : "Updating Tarvine AmiBroker ZuriZure";
  centered_text(title, kTitleStyle, p.text_strong, left, width);
  add_space(px, 6.0f);
  centered_text(fmt::format("Installed: v{}  →  Latest: {}", kVersion, model.version_label),
                kVersionsStyle, p.accent, left, width);
  add_space(px, 10.0f);
  // Detail and notes bring their own gap below them, so an absent one leaves no empty space.
  if (model.shown.detail && !model.shown.detail->empty()) {
    centered_text(*model.shown.detail, kDetailStyle, p.text_muted, left, width);
    add_space(px, 8.0f);
  }
  if (!model.shown.release_notes.empty()) {
    const FrameLook notes{p.control, {1.0f, p.border}, 10.0f, {12.0f, 12.0f, 8.0f, 8.0f}};
    centered_framed_text(px, notes, fmt::format("What's New: {}", model.shown.release_notes),
                         kNotesStyle, p.text, left, width);
    add_space(px, 12.0f);
  }

  // The frame's own copy: a click below may change the application's.
  const std::optional<UpdateProgress> progress = app.update_progress;
  // The state is decided once per frame from the copy, so a click on the start button changes what
  // is drawn from the next frame on.
  const ProgressElement element = progress_element(progress, model.version_label);
  switch (element.kind) {
    case ProgressElement::Kind::UpdateButton:
      center_next(left, width, button_width(element.text));
      if (filled_button(px, p, element.text, p.primary, p.on_primary)) app.start_update(model.shown);
      break;
    case ProgressElement::Kind::PreparingLabel:
      centered_text(element.text, kPreparingStyle, p.warning_text, left, width);
      break;
    case ProgressElement::Kind::Bar:
      progress_bar(px, p, element.fraction, element.text, left, width);
      break;
    case ProgressElement::Kind::Failure:
      // Dereferencing relies on progress_element giving Failure only when there is a progress.
      failure_element(px, p, app, model, *progress, left, width);
      break;
  }
}

// Lays out one row by absolute positions: the text at the left, the two buttons against the right
// edge.
void update_banner(UiScale px, const ThemePalette& p, FeederApp& app, const VersionInfo& pending) {
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  const float right = origin.x + ImGui::GetContentRegionAvail().x;
  // The taller of text and button sets the row height, and each is then centred in it vertically.
  const float row_height = std::max(line_height(kBannerStyle), button_height(px));

  center_next_in_row(origin.y, row_height, line_height(kBannerStyle));
  text_label(update_banner_text(pending), kBannerStyle, p.text_strong);

  // Right to left: "Later" at the far right, the update button before it.
  const float later_x = right - button_width("Later");
  // With the right edge at 800, "Later" 50 wide, a gap of 8 and an update button 150 wide, later_x
  // is 750 and update_x is 592.
  const float update_x =
      later_x - ImGui::GetStyle().ItemSpacing.x - button_width("Update & Restart Now");
  ImGui::SetCursorScreenPos(ImVec2(later_x, origin.y));
  center_next_in_row(origin.y, row_height, button_height(px));
  if (soft_button(px, p, "Later", p.text_muted, p.border_strong)) app.update_dismissed = true;
  // Drawing "Later" moved the cursor to the next line, so it is put back to the row's top before
  // the second button is centred.
  ImGui::SetCursorScreenPos(ImVec2(update_x, origin.y));
  center_next_in_row(origin.y, row_height, button_height(px));
  if (filled_button(px, p, "Update & Restart Now", p.primary, p.on_primary)) app.start_update(pending);

  // Absolute placement leaves the cursor wherever the last button put it. Going back to the origin
  // and reserving the row height makes the row end at the same place whichever item is taller, so
  // the frame around it gets the right height.
  ImGui::SetCursorScreenPos(origin);
  ImGui::Dummy(ImVec2(0.0f, row_height));
}

}  // namespace

// Draws nothing unless an update is pending. update_dismissed, which "Later" sets, is not
// consulted here.
void draw_update_banner(FeederApp& app) {
  if (!app.pending_update) return;
  const ThemePalette p = palette_of(app);
  const UiScale px = app.ui_scale;
  // A copy, so the version being drawn and passed to start_update stays intact whatever that call
  // does to app.pending_update.
  const VersionInfo pending = *app.pending_update;
  const FrameLook look{p.warning_bg, {1.0f, scale(p.warning_text, 0.45f)}, 10.0f,
                       {12.0f, 12.0f, 8.0f, 8.0f}};
  framed(px, look, kFillWidth, [&] { update_banner(px, p, app, pending); });
}

void draw_update_screen(FeederApp& app) {
  const ThemePalette p = palette_of(app);
  const UiScale px = app.ui_scale;
  const UpdateScreenModel model = update_screen_model(app.pending_update, app.required_update);
  add_space(px, 36.0f);
  const FrameLook card{p.card, {1.0f, p.border_strong}, 16.0f, {28.0f, 28.0f, 26.0f, 26.0f}};
  const Margins margin = px(card.margin);
  const float avail = ImGui::GetContentRegionAvail().x;
  // At scale 1 with 800 available, the margins take 56, content is 500, the card is 556 wide and
  // starts 122 in. With 400 available, content shrinks to 344 and the card fills the width.
  const float content =
      std::max(1.0f, std::min(px(kScreenContentWidth), avail - margin.left - margin.right));
  const float outer = content + margin.left + margin.right;
  const float left = ImGui::GetCursorScreenPos().x + std::max(0.0f, (avail - outer) * 0.5f);
  // Must come before framed, because FrameScope takes the cursor position as the frame's top left
  // corner.
  ImGui::SetCursorScreenPos(ImVec2(left, ImGui::GetCursorScreenPos().y));
  // The content is told its column explicitly: the card's left edge plus the margin, and the width
  // without margins. Both must agree with the frame's look, or the centred items drift from the
  // card's middle.
  framed(px, card, FrameSize{outer, 0.0f},
         [&] { update_progress_banner(px, p, app, model, left + margin.left, content); });
}

}  // namespace tarvine
