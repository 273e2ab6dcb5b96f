// Scrip Master Explorer: download the active broker's master, search it by
// symbol, name or token with segment and type filters, and add results (or
// a future's continuous front-month symbol) to the watchlist.
#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include "feeder/app.h"
#include "feeder/panels.h"
#include "feeder/tabs/explorer_logic.h"
#include "feeder/tabs/explorer_table.h"
#include "feeder/theme/look.h"
#include "feeder/widgets/buttons.h"
#include "feeder/widgets/frame.h"
#include "feeder/widgets/inputs.h"
#include "feeder/widgets/text.h"

namespace tarvine {

namespace {

constexpr TextStyle kTitleStyle{16.0f, FontFamily::Sora};
constexpr TextStyle kLoadedStyle{12.0f, FontFamily::Proportional};
constexpr TextStyle kFeedbackStyle{12.5f, FontFamily::Proportional};
constexpr float kSpinnerSize = 18.0f;
constexpr float kQueryWidth = 340.0f;
constexpr float kSegmentComboWidth = 130.0f;
constexpr float kMinResultsHeight = 220.0f;

// The space after the last escape matters: a D directly behind it is a hex digit and would be read
// as part of the escape.
const char* const kDownloadLabel = "\xE2\xAC\x87 Download / Refresh Scrip Master";
const char* const kDownloadingLabel = "Downloading...";
const char* const kQueryHint = "e.g. NIFTY 25600, BANKNIFTY DEC FUT, RELIANCE, SBIN...";

// Uses the environment's own date function when one is set and the real IST date otherwise, so a
// caller can fix the day the search works with.
ist::CivilDate today_of(const FeederApp& app) {
  return app.env().today ? app.env().today() : ist::today();
}

// Same fallback for the steady clock, which decides how long the text shown after an add stays
// visible.
SteadyTime now_of(const FeederApp& app) {
  return app.env().steady_now ? app.env().steady_now() : std::chrono::steady_clock::now();
}

// A turning arc, as the toolkit's busy indicator; the frame update repaints
// every 100 ms while a download runs.
void spinner(UiScale px, Color32 color) {
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  const float size = px(kSpinnerSize);
  ImGui::Dummy(ImVec2(size, size));
  const ImVec2 centre(pos.x + size * 0.5f, pos.y + size * 0.5f);
  // Two points are left free at the rim because the stroke is 3 points wide and half of it lies
  // outside the radius: 9 - 2 + 1.5 = 8.5, still inside the 9-point half size.
  const float radius = size * 0.5f - px(2.0f);
  const float time = static_cast<float>(ImGui::GetTime());
  // One full turn per second.
  const float start = time * 2.0f * IM_PI;
  // The arc's length swings between 0 and 240 degrees with the sine; the added 0.3 radians keep a
  // short piece visible when the swing is at 0.
  const float sweep = (120.0f + 120.0f * std::sin(time)) * IM_PI / 180.0f + 0.3f;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->PathArcTo(centre, radius, start, start + sweep, 20);
  dl->PathStroke(to_imgui(color), 0, px(3.0f));
}

// Places the next item at an absolute x, centred vertically in the row. The cursor is left
// wherever that item puts it, so a caller that places several has to restore it afterwards.
void put(float x, float row_top, float row_height, float item_height) {
  ImGui::SetCursorScreenPos(ImVec2(x, row_top));
  center_next_in_row(row_top, row_height, item_height);
}

// Right to left: the button at the right edge, then the spinner, then the
// busy text.
void scrip_master_download_button(FeederApp& app, const ThemePalette& p, float right,
                                  float row_top, float row_height) {
  const UiScale px = app.ui_scale;
  const float spacing = ImGui::GetStyle().ItemSpacing.x;
  const char* label = app.scrip_loading ? kDownloadingLabel : kDownloadLabel;
  // From here x is the left edge of the item placed last, and each further item subtracts the
  // spacing and its own width. With right at 1000, a 200 wide button, spacing 8, an 18 wide
  // spinner and a 150 wide text, x goes 800, 774, 616.
  float x = right - button_width(label);
  put(x, row_top, row_height, button_height(px));
  // A running download blocks a second click. The flag is read once here and EndDisabled is called
  // unconditionally, so the pair stays balanced even if the click changes the flag.
  ImGui::BeginDisabled(app.scrip_loading);
  if (filled_button(px, p, label, p.accent, p.on_primary)) app.load_scrip_master();
  ImGui::EndDisabled();
  if (!app.scrip_loading) return;

  x -= spacing + px(kSpinnerSize);
  put(x, row_top, row_height, px(kSpinnerSize));
  spinner(px, p.text_strong);
  const char* busy = "Downloading master...";
  x -= spacing + text_size(busy, kBodyStyle).x;
  put(x, row_top, row_height, line_height(kBodyStyle));
  text_label(busy, kBodyStyle, p.warning_text);
}

void explorer_header(FeederApp& app, const ThemePalette& p) {
  const UiScale px = app.ui_scale;
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  const float right = origin.x + ImGui::GetContentRegionAvail().x;
  // The tallest of the three pieces sets the height, and the spinner counts even while hidden, so
  // the header does not jump when a download starts.
  const float row_height =
      std::max({line_height(kTitleStyle), button_height(px), px(kSpinnerSize)});
  put(origin.x, origin.y, row_height, line_height(kTitleStyle));
  text_label(fmt::format("{} Scrip Master Explorer", broker_display(app.config.active_broker)),
             kTitleStyle, p.text_strong);
  scrip_master_download_button(app, p, right, origin.y, row_height);
  // The pieces above were placed at absolute positions, and which one came last depends on the
  // download. Going back to the origin and reserving the whole row makes the next content start
  // below it in either case.
  ImGui::SetCursorScreenPos(origin);
  ImGui::Dummy(ImVec2(0.0f, row_height));
}

void explorer_search_row(FeederApp& app, const ThemePalette& p) {
  // Lowers the label by the frame padding so that its text lines up with the text inside the
  // input.
  ImGui::AlignTextToFramePadding();
  text_label("Search Symbol / Name / Token:", kBodyStyle, p.text_muted);
  ImGui::SameLine();
  ImGui::SetNextItemWidth(app.ui_scale(kQueryWidth));
  {
    // Held by the inner block, so it ends before the rest of the row is drawn.
    ScopedInputColors colors(p);
    // Only the text changes here; the search follows from the key.
    ImGui::InputTextWithHint("##explorer_query", kQueryHint, &app.explorer_query);
  }
  ImGui::SameLine();
  ImGui::AlignTextToFramePadding();
  text_label(fmt::format("Loaded: {} instruments ({} active)", app.instruments.size(),
                         app.active_instrument_count),
             kLoadedStyle, p.accent);
}

// Items of a row that starts a new line when the next one would not fit.
class WrapRow {
 public:
  // The right edge is measured from the cursor, so the object has to be created at the start of
  // the row, before its first item.
  WrapRow() : right_(ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x) {}
  // Before an item of `width`, `gap` after the previous one (pixels).
  void next(float width, float gap = 0.0f) {
    if (first_) {
      first_ = false;
      return;
    }
    const float spacing = ImGui::GetStyle().ItemSpacing.x + gap;
    // Compares against the item drawn last, so next() must come directly before each item. With
    // the edge at 800, a previous item ending at 700 and spacing 8, a width of 90 ends at 798 and
    // stays; a width of 100 ends at 808, SameLine is skipped and the item starts a new line.
    if (ImGui::GetItemRectMax().x + spacing + width <= right_) ImGui::SameLine(0.0f, spacing);
  }

 private:
  float right_;
  bool first_ = true;
};

void explorer_segment_combo(FeederApp& app) {
  ImGui::SetNextItemWidth(app.ui_scale(kSegmentComboWidth));
  const std::string preview = segment_combo_preview(app.explorer_segment_filter);
  if (!ImGui::BeginCombo("##scrip_segment_filter", preview.c_str())) return;
  // Built only while the list is open, since the early return above leaves when it is closed.
  const std::vector<SegmentItem> items = explorer_segment_items(app.explorer_segments);
  for (std::size_t i = 0; i < items.size(); ++i) {
    // The index serves as the id, so two entries with equal labels remain separate items.
    ImGui::PushID(static_cast<int>(i));
    const bool selected = items[i].value == app.explorer_segment_filter;
    if (ImGui::Selectable(items[i].label.c_str(), selected)) {
      app.explorer_segment_filter = items[i].value;
    }
    if (selected) ImGui::SetItemDefaultFocus();
    ImGui::PopID();
  }
  ImGui::EndCombo();
}

void explorer_filter_row(FeederApp& app, const ThemePalette& p, SteadyTime now) {
  const UiScale px = app.ui_scale;
  WrapRow row;
  row.next(text_size("Segment:", kBodyStyle).x);
  ImGui::AlignTextToFramePadding();
  text_label("Segment:", kBodyStyle, p.text_muted);

  row.next(px(kSegmentComboWidth));
  explorer_segment_combo(app);

  // The extra 10 points set this group apart from the segment filter; they count in the wrapping
  // test too.
  row.next(text_size("Type:", kBodyStyle).x, px(10.0f));
  ImGui::AlignTextToFramePadding();
  text_label("Type:", kBodyStyle, p.text_muted);

  for (const TypeChip& chip : kTypeChips) {
    // Colours are chosen before the click is handled, so a newly picked chip looks selected from
    // the next frame on.
    const ChipColors colors = type_chip_colors(chip.value == app.explorer_type_filter, p);
    row.next(button_width(chip.label));
    if (tinted_button(px, chip.label, kButtonStyle, colors.text, colors.fill, colors.stroke, p.accent,
                      8.0f)) {
      app.explorer_type_filter = std::string(chip.value);
    }
  }

  row.next(button_width("Clear"), px(10.0f));
  const bool can_clear = explorer_clear_enabled(app.explorer_query, app.explorer_segment_filter,
                                                app.explorer_type_filter);
  ImGui::BeginDisabled(!can_clear);
  if (soft_button(px, p, "Clear", p.text, p.border_strong)) {
    // The combo and chips of this frame are already drawn with the old filters, but the search
    // runs after the controls, so the results follow in the same frame.
    app.explorer_query.clear();
    app.explorer_segment_filter = std::string(kAllFilter);
    app.explorer_type_filter = std::string(kAllFilter);
  }
  ImGui::EndDisabled();

  // The feedback is dereferenced inside without a check of its own, so this test must be false
  // when there is none.
  if (add_feedback_visible(app.add_feedback, now)) {
    row.next(text_size(app.add_feedback->text, kFeedbackStyle).x, px(10.0f));
    ImGui::AlignTextToFramePadding();
    text_label(app.add_feedback->text, kFeedbackStyle, p.success_text);
  }
}

void explorer_controls(FeederApp& app, const ThemePalette& p) {
  const UiScale px = app.ui_scale;
  explorer_header(app, p);
  add_space(px, 6.0f);
  explorer_search_row(app, p);
  // Before this frame's search, so it already runs with "ALL".
  settle_segment_filter(app.explorer_segment_filter, app.explorer_segments);
  add_space(px, 6.0f);
  explorer_filter_row(app, p, now_of(app));
}

void scrip_explorer_tab(FeederApp& app, const ThemePalette& p) {
  const UiScale px = app.ui_scale;
  const bool compact = app.config.compact_density;
  framed(px, tab_card_look(p, compact), kFillWidth, [&] { explorer_controls(app, p); });
  add_space(px, 10.0f);

  // Runs after the controls so that this frame's typing and filter clicks are already in effect,
  // and before the rows are collected from its results.
  refresh_explorer_results(app, today_of(app));
  const std::vector<InstrumentRecord> rows =
      collect_explorer_rows(app.explorer_results, app.instruments);

  // Taken outside the frame, from the room left below the controls. In a short window the table
  // keeps 220 points and extends past that room.
  const float height = std::max(ImGui::GetContentRegionAvail().y, px(kMinResultsHeight));
  std::optional<ExplorerAddRequest> add_request;
  framed(px, tab_card_look(p, compact, true), kFillWidth, [&] {
    symbol_table(px, height, compact, p, rows, app.config.watchlist, add_request);
  });
  // The table only records the request; the watchlist it was reading changes here, once drawing is
  // over. The collected rows are still alive at this point.
  if (add_request) app.add_to_watchlist(add_request->record, add_request->continuous);
}

}  // namespace

void draw_scrip_master_tab(FeederApp& app) { scrip_explorer_tab(app, palette_of(app)); }

}  // namespace tarvine
