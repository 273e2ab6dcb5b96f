/*
 * Draws the watchlist as a scrolling table with a frozen header, and applies at most one removal
 * per frame. watchlist_table reserves the area, sets up the columns and lets a clipper choose the
 * rows on screen; watchlist_rows fills one row, cell by cell, in column order. The checkbox edits
 * the entry in place, while Remove only notes the row's position. The erase, the save and the log
 * line wait until the table is closed, because the row loop indexes the same vector.
 */
#include "feeder/tabs/watchlist_table.h"

#include <algorithm>
#include <string>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "feeder/app.h"
#include "feeder/tabs/live_watchlist_logic.h"
#include "feeder/tabs/live_watchlist_widgets.h"
#include "feeder/widgets/buttons.h"
#include "feeder/widgets/text.h"

namespace tarvine {

namespace {

constexpr TextStyle kHeaderStyle{12.0f, FontFamily::Proportional};
constexpr TextStyle kTokenStyle{12.0f, FontFamily::Monospace};
constexpr TextStyle kBadgeStyle{11.0f, FontFamily::Proportional};
constexpr TextStyle kRemoveStyle{11.5f, FontFamily::Proportional};
// The checkbox box is the frame height; a tighter frame keeps it inside its 30 points.
constexpr float kCheckboxPadding = 3.0f;

// Exact columns keep their width, Initial ones start at theirs and can be dragged, and Remainder
// columns share what is left over.
ImGuiTableColumnFlags column_flags(const WatchlistColumn& column) {
  switch (column.sizing) {
    case ColumnSizing::Exact:
      return ImGuiTableColumnFlags_WidthFixed | ImGuiTableColumnFlags_NoResize;
    case ColumnSizing::Initial: return ImGuiTableColumnFlags_WidthFixed;
    case ColumnSizing::Remainder: return ImGuiTableColumnFlags_WidthStretch;
  }
  return ImGuiTableColumnFlags_WidthFixed;
}

// The toolkit has one least width for every column; a dragged column is held
// at its own here, before the layout uses the width.
void hold_least_widths(UiScale px, ImGuiTable* table) {
  if (!table) return;
  for (std::size_t i = 0; i < kWatchlistColumnCount; ++i) {
    const WatchlistColumn& spec = kWatchlistColumns[i];
    // Only Initial columns can be dragged to a width of the user's choosing, so the others need no
    // check.
    if (spec.sizing != ColumnSizing::Initial) continue;
    ImGuiTableColumn& column = table->Columns[static_cast<int>(i)];
    if (column.WidthRequest >= 0.0f && column.WidthRequest < px(spec.min_width)) {
      column.WidthRequest = spec.min_width;
    }
  }
}

void header_row(UiScale px, const ThemePalette& p) {
  ImGui::TableNextRow(ImGuiTableRowFlags_Headers, kWatchlistHeaderHeight);
  for (const WatchlistColumn& column : kWatchlistColumns) {
    ImGui::TableNextColumn();
    const float top = ImGui::GetCursorScreenPos().y;
    row_label(column.header, kHeaderStyle, p.text_muted, top, px(kWatchlistHeaderHeight),
              column.clip);
  }
}

// Each call moves on to the next column, so it must be called exactly once per cell; an extra call
// would leave a column empty and shift the rest of the row.
float cell_top() {
  ImGui::TableNextColumn();
  return ImGui::GetCursorScreenPos().y;
}

void exchange_badge(UiScale px, std::string_view exchange, const ThemePalette& p, float top,
                    float row_height) {
  const BoxLook look = box_in_pixels(
      px, {scale(p.accent, 0.14f), {1.0f, scale(p.accent, 0.32f)}, 6.0f, {6.0f, 6.0f, 2.0f, 2.0f}});
  // The box's side margins come off the cell width before the text is fitted, so that text and
  // margins together stay within the column. The look is already in pixels, as is the room.
  const float room = ImGui::GetContentRegionAvail().x - look.margin.left - look.margin.right;
  const std::string text = fit_text(exchange, kBadgeStyle, room);
  // Only the height is used here; it depends on the style and margins and not on the text.
  center_next_in_row(top, row_height, boxed_label_size(text, kBadgeStyle, look.margin).y);
  boxed_label(text, kBadgeStyle, p.accent, look);
}

}  // namespace

// Needs an open table row and an id pushed by the caller, since "##on" and "Remove" are the same
// in every row. The cells must follow the order of kWatchlistColumns.
void watchlist_rows(UiScale px, float row_height, WatchlistSymbol& entry, std::size_t position,
                    const ThemePalette& p, const BarStore& store,
                    std::optional<std::size_t>& remove_request) {
  // 1. On: changes the in-memory watchlist only; the next save writes it.
  float top = cell_top();
  // GetFrameHeight includes this padding, so the centring and the checkbox must both happen before
  // the pop.
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, px(kCheckboxPadding, kCheckboxPadding));
  center_next_in_row(top, row_height, ImGui::GetFrameHeight());
  ImGui::Checkbox("##on", &entry.enabled);
  ImGui::PopStyleVar();

  top = cell_top();
  row_label(entry.amibroker_symbol, kBodyStyle, p.text_strong, top, row_height, false);
  top = cell_top();
  row_label(entry.broker_token, kTokenStyle, p.text_muted, top, row_height, false);
  top = cell_top();
  exchange_badge(px, entry.exchange, p, top, row_height);

  {
    // The tick is a copy: no lock of the store outlives the lookup.
    const std::array<CellText, 8> cells =
        live_cells(store.latest_tick(entry.amibroker_symbol), p);
    // Four cells precede the live ones, so live cell i belongs to column 4 + i: the first is
    // column 4, the last column 11, and Remove follows at 12.
    for (std::size_t i = 0; i < cells.size(); ++i) {
      top = cell_top();
      row_label(cells[i].text, cells[i].style, cells[i].color, top, row_height,
                kWatchlistColumns[4 + i].clip);
    }
  }

  top = cell_top();
  center_next_in_row(top, row_height, button_height(px, kRemoveStyle));
  if (tinted_button(px, "Remove", kRemoveStyle, p.danger_text, p.danger_bg,
                    {1.0f, scale(p.danger_text, 0.4f)}, p.danger_text, 6.0f)) {
    // Erasing here would shift the entries under the caller's loop, so only the position is handed
    // back.
    remove_request = position;
  }
}

void watchlist_table(float h, bool compact_density, const ThemePalette& p, FeederApp& app) {
  const UiScale px = app.ui_scale;
  std::vector<WatchlistSymbol>& watchlist = app.config.watchlist;
  std::optional<std::size_t> remove_request;
  const float row_height = px(watchlist_row_height(compact_density));

  // The group makes the reserved area and the table one item for the surrounding layout, as large
  // as the two together.
  ImGui::BeginGroup();
  const ImVec2 start = ImGui::GetCursorScreenPos();
  const float available = ImGui::GetContentRegionAvail().y;
  // Claims the least height even when the table is shorter. The cursor then returns to the start,
  // so the table is drawn over this space and not below it; the room available was read before,
  // while the cursor was still at the top.
  ImGui::Dummy(ImVec2(1.0f, px(watchlist_area_min_height(px.points(h)))));
  ImGui::SetCursorScreenPos(start);

  // The gap between columns: the cell padding on both sides of the 1-point
  // column edge that resizable tables keep.
  ImGui::PushStyleVar(ImGuiStyleVar_CellPadding,
                      ImVec2(px((kWatchlistColumnGap - 1.0f) * 0.5f), 0.0f));
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing,
                      ImVec2(px(kWatchlistColumnGap), ImGui::GetStyle().ItemSpacing.y));
  // No column lines: only the resize handle lights up under the mouse.
  ImGui::PushStyleColor(ImGuiCol_TableBorderLight, to_imgui(kTransparent));
  ImGui::PushStyleColor(ImGuiCol_TableBorderStrong, to_imgui(kTransparent));
  constexpr ImGuiTableFlags kFlags =
      ImGuiTableFlags_Resizable | ImGuiTableFlags_ScrollY | ImGuiTableFlags_SizingFixedFit;
  // A width of 0 takes all the room there is. The height helper works in points, so the available
  // pixels are converted on the way in and its result on the way out.
  const ImVec2 size(
      0.0f, px(watchlist_table_height(watchlist.size(), compact_density, px.points(available))));
  // EndTable belongs only to a BeginTable that returned true, whereas the style pops and EndGroup
  // below run either way.
  if (ImGui::BeginTable(kWatchlistTableId, static_cast<int>(kWatchlistColumnCount), kFlags,
                        size)) {
    for (const WatchlistColumn& column : kWatchlistColumns) {
      // For a Remainder column the last argument is a stretch weight, not a width, so it is not
      // scaled. The temporary string supplies the terminated label and lives until the call
      // returns.
      ImGui::TableSetupColumn(std::string(column.header).c_str(), column_flags(column),
                              column.sizing == ColumnSizing::Remainder ? 1.0f : px(column.width));
    }
    // Has to stand after the columns are set up and before the first row, because the first row
    // fixes the layout from the requested widths. The scroll freeze is bound to the same place.
    hold_least_widths(px, ImGui::GetCurrentTable());
    ImGui::TableSetupScrollFreeze(0, 1);
    header_row(px, p);

    ImGuiListClipper clipper;
    // The clipper works out positions from this one height, so every body row must really be that
    // tall; a taller cell would put the scroll position out of step.
    clipper.Begin(static_cast<int>(watchlist.size()), row_height);
    while (clipper.Step()) {
      for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
        ImGui::TableNextRow(ImGuiTableRowFlags_None, row_height);
        // Striped from the first body row on, whichever rows are on screen.
        if (i % 2 == 0) ImGui::TableSetBgColor(ImGuiTableBgTarget_RowBg0, to_imgui(p.stripe));
        ImGui::PushID(i);
        // The bar store is dereferenced for each visible row, so it must exist as soon as the
        // watchlist has an entry.
        watchlist_rows(px, row_height, watchlist[static_cast<std::size_t>(i)],
                       static_cast<std::size_t>(i), p, *app.bar_store, remove_request);
        ImGui::PopID();
      }
    }
    ImGui::EndTable();
  }
  ImGui::PopStyleColor(2);
  ImGui::PopStyleVar(2);
  ImGui::EndGroup();

  if (remove_request && *remove_request < watchlist.size()) {
    const auto at = watchlist.begin() + static_cast<std::ptrdiff_t>(*remove_request);
    // A copy, because the log line still needs the symbol and token after the erase has destroyed
    // or overwritten the entry.
    const WatchlistSymbol removed = *at;
    watchlist.erase(at);
    (void)app.save();  // a failed save keeps the removal in memory, silently
    app.log(fmt::format("Removed {} ({}) from Watchlist.", removed.amibroker_symbol,
                        removed.broker_token));
  }
}

}  // namespace tarvine
