/*
 * Draws the search results as a scrolling ImGui table and reports a click on an add button through
 * an optional request that the caller owns. symbol_table works out the height, sets up the
 * columns, draws the frozen header and then lets a list clipper pick the rows to lay out. A row
 * derives its texts once, centres its cells against one shared top position and ends with the
 * action cell, where the request is written. Everything depends on body rows of one known height:
 * the clipper, the vertical centring and the table height use the same figure.
 */
#include "feeder/tabs/explorer_table.h"

#include <algorithm>
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "feeder/theme/color.h"
#include "feeder/theme/fonts.h"
#include "feeder/theme/panel_rules.h"
#include "feeder/widgets/buttons.h"
#include "feeder/widgets/text.h"

namespace tarvine {

namespace {

constexpr TextStyle kHeaderStyle{12.0f, FontFamily::Proportional};
constexpr TextStyle kBadgeStyle{10.5f, FontFamily::Monospace};
constexpr TextStyle kBrokerSymbolStyle{11.5f, FontFamily::Monospace};
constexpr float kMinBodyHeight = 180.0f;
constexpr float kCellSpacing = 6.0f;
constexpr Margins kBadgeMargins{6.0f, 6.0f, 2.0f, 2.0f};

// Moves the cursor down so an item of `item_height` sits in the middle of
// the row that starts at `row_top`.
void center_in_row(float row_top, float row_height, float item_height) {
  // The cursor goes back to the row's top first, because an item already placed in the cell, such
  // as "+ Add" before its neighbour, leaves it lower down. The x position is kept as the cell or
  // SameLine set it.
  ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, row_top));
  center_next_in_row(row_top, row_height, item_height);
}

// A one-line label that is cut with an ellipsis when the cell is too narrow.
void clipped_label(std::string_view text, const TextStyle& style, Color32 color,
                   float max_width) {
  const ImVec2 size = text_size(text, style);
  if (size.x <= max_width) {
    text_label(text, style, color);
    return;
  }
  // The ellipsis call only paints, so the Dummy below has to reserve the space, or the layout
  // would not know of the label. The text goes in as a begin and an end pointer, so the view needs
  // no terminator.
  ScopedText scoped(style, color);
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  const ImVec2 max(pos.x + max_width, pos.y + size.y);
  ImGui::RenderTextEllipsis(ImGui::GetWindowDrawList(), pos, max, max.x, max.x, text.data(),
                            text.data() + text.size(), &size);
  ImGui::Dummy(ImVec2(max_width, size.y));
}

// The row centring and the drawn frame both take the height from here and so agree: one text line
// plus 4 points of margin.
float badge_height(UiScale px) {
  return line_height(kBadgeStyle) + px(kBadgeMargins.top + kBadgeMargins.bottom);
}

// The exchange badge: a small rounded frame around the segment label.
void segment_badge(UiScale px, const ThemePalette& p, std::string_view label) {
  const Margins m = px(kBadgeMargins);
  const float avail = ImGui::GetContentRegionAvail().x;
  // The floor of 1 keeps the text width positive in a column narrower than the margins. At one
  // pixel per point, 50 available leaves 38 for the text, and a longer label is cut there.
  const float inner_max = std::max(avail - m.left - m.right, 1.0f);
  const float text_width = std::min(text_size(label, kBadgeStyle).x, inner_max);
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  const ImVec2 max(pos.x + m.left + text_width + m.right, pos.y + badge_height(px));
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(pos, max, to_imgui(p.chip_bg), px(5.0f));
  dl->AddRect(pos, max, to_imgui(p.border), px(5.0f), 0, px(1.0f));
  ImGui::SetCursorScreenPos(ImVec2(pos.x + m.left, pos.y + m.top));
  clipped_label(label, kBadgeStyle, p.accent, inner_max);
  // The label has moved the cursor as an item of its own, so the cursor is put back and one Dummy
  // covers the whole frame, margins included.
  ImGui::SetCursorScreenPos(pos);
  ImGui::Dummy(ImVec2(max.x - pos.x, max.y - pos.y));
}

void explorer_action_cell(UiScale px, const ThemePalette& p, const std::vector<WatchlistSymbol>& watchlist,
                          const InstrumentRecord& record, const ExplorerRowTexts& texts,
                          float row_top, float row_height,
                          std::optional<ExplorerAddRequest>& add_request) {
  const ActionCellChoice choice = explorer_action_choice(watchlist, record, texts.underlying);
  center_in_row(row_top, row_height, button_height(px));
  // A row already in the watchlist ends here, so its continuous ticker is not offered either.
  if (choice.in_watchlist) {
    ImGui::BeginDisabled();
    soft_button(px, p, "\xE2\x9C\x93 In Watchlist", p.success_text, scale(p.success_text, 0.55f));
    ImGui::EndDisabled();
    return;
  }
  if (filled_button(px, p, "+ Add", p.primary, p.on_primary)) {
    // The request holds a copy of the record, so it does not depend on the result rows staying in
    // place.
    add_request = ExplorerAddRequest{record, false};
  }
  if (choice.continuous) {
    ImGui::SameLine(0.0f, px(kCellSpacing));
    center_in_row(row_top, row_height, button_height(px));
    if (soft_button(px, p, fmt::format("+ {}", *choice.continuous), p.accent,
                    scale(p.accent, 0.55f))) {
      add_request = ExplorerAddRequest{record, true};
    }
    // The hover test refers to the last item submitted, so it has to follow the continuous button
    // directly.
    if (ImGui::IsItemHovered()) {
      ImGui::SetTooltip("%s", "Add TradingView-style continuous front-month (-I) symbol");
    }
  }
}

void symbol_search_row(UiScale px, const ThemePalette& p, const std::vector<WatchlistSymbol>& watchlist,
                       const InstrumentRecord& record, int index, float row_height,
                       std::optional<ExplorerAddRequest>& add_request) {
  // Derived once and shared: the name, segment and type cells show these texts, and the action
  // cell needs the underlying.
  const ExplorerRowTexts texts = explorer_row_texts(record);
  ImGui::TableNextRow(ImGuiTableRowFlags_None, row_height);
  // Every second row from the first carries the stripe.
  if (index % 2 == 0) ImGui::TableSetBgColor(ImGuiTableBgTarget_RowBg0, to_imgui(p.stripe));
  // The buttons carry the same labels in many rows; the row index keeps their ImGui ids apart.
  ImGui::PushID(index);

  ImGui::TableNextColumn();
  // Read before anything is placed in the first cell, then reused for the others. This holds
  // because the cells have no vertical padding and start at the same height.
  const float top = ImGui::GetCursorScreenPos().y;
  center_in_row(top, row_height, line_height(kBodyStyle));
  text_label(record.amibroker_symbol, kBodyStyle, p.text_strong);
  if (ImGui::IsItemHovered()) {
    // The "%s" keeps a percent sign in the broker's text from being read as a format.
    ImGui::SetTooltip("%s",
                      fmt::format("Broker: {} ({})", record.broker_symbol, record.broker_token)
                          .c_str());
  }

  ImGui::TableNextColumn();
  center_in_row(top, row_height, line_height(kBodyStyle));
  text_label(texts.name_text, kBodyStyle, p.text_muted);

  ImGui::TableNextColumn();
  center_in_row(top, row_height, badge_height(px));
  segment_badge(px, p, texts.segment_label);

  ImGui::TableNextColumn();
  center_in_row(top, row_height, line_height(kBodyStyle));
  clipped_label(texts.type_label, kBodyStyle, type_label_color(texts.type_label, p),
                ImGui::GetContentRegionAvail().x);

  ImGui::TableNextColumn();
  center_in_row(top, row_height, line_height(kMonospaceStyle));
  clipped_label(fmt::format("{}", record.lot_size), kMonospaceStyle, p.text,
                ImGui::GetContentRegionAvail().x);

  ImGui::TableNextColumn();
  center_in_row(top, row_height, line_height(kBrokerSymbolStyle));
  text_label(record.broker_symbol, kBrokerSymbolStyle, p.text_faint);

  ImGui::TableNextColumn();
  explorer_action_cell(px, p, watchlist, record, texts, top, row_height, add_request);
  ImGui::PopID();
}

// Has to run after BeginTable and before the first row, since that row locks the column layout for
// the frame.
void setup_columns(UiScale px) {
  for (const ExplorerColumn& column : kExplorerColumns) {
    ImGuiTableColumnFlags flags = ImGuiTableColumnFlags_NoSort | ImGuiTableColumnFlags_NoHide |
                                  ImGuiTableColumnFlags_NoReorder;
    float width = px(column.width);
    switch (column.sizing) {
      case ColumnSizing::Resizable: flags |= ImGuiTableColumnFlags_WidthFixed; break;
      case ColumnSizing::Exact:
        flags |= ImGuiTableColumnFlags_WidthFixed | ImGuiTableColumnFlags_NoResize;
        break;
      case ColumnSizing::Remainder:
        flags |= ImGuiTableColumnFlags_WidthStretch;
        // For a stretch column ImGui reads this number as a weight, not a width. Action is the one
        // stretch column, so it takes whatever the others leave.
        width = 1.0f;
        break;
    }
    // ImGui wants a terminated string, which a string_view does not promise.
    const std::string header(column.header);
    ImGui::TableSetupColumn(header.c_str(), flags, width);
  }
  // ImGui has no per-column minimum: hold dragged widths at theirs.
  ImGuiTable* table = ImGui::GetCurrentTable();
  for (int i = 0; i < static_cast<int>(kExplorerColumns.size()); ++i) {
    const ExplorerColumn& column = kExplorerColumns[static_cast<std::size_t>(i)];
    ImGuiTableColumn& state = table->Columns[i];
    // The width passed at setup is only an initial one, so exact columns are written again each
    // frame and follow a change of scale. A resizable column keeps the dragged width down to its
    // minimum: Broker Symbol dragged to 90 points returns to 110, while 150 stays.
    if (column.sizing == ColumnSizing::Exact) {
      state.WidthRequest = px(column.width);
    } else if (column.sizing == ColumnSizing::Resizable) {
      state.WidthRequest = std::max(state.WidthRequest, px(column.min_width));
    }
  }
}

void header_row(UiScale px, const ThemePalette& p) {
  // The cells are filled by hand so that the titles get this style and the ellipsis; the flag
  // still marks the row as a header for ImGui.
  ImGui::TableNextRow(ImGuiTableRowFlags_Headers, px(kExplorerHeaderHeight));
  for (const ExplorerColumn& column : kExplorerColumns) {
    ImGui::TableNextColumn();
    const float top = ImGui::GetCursorScreenPos().y;
    center_in_row(top, px(kExplorerHeaderHeight), line_height(kHeaderStyle));
    clipped_label(column.header, kHeaderStyle, p.text_muted, ImGui::GetContentRegionAvail().x);
  }
}

}  // namespace

SymbolTableFrame symbol_table(UiScale px, float height, bool compact, const ThemePalette& p,
                              const std::vector<InstrumentRecord>& rows,
                              const std::vector<WatchlistSymbol>& watchlist,
                              std::optional<ExplorerAddRequest>& add_request) {
  // Stays at no rows and -1 for both ends when the list is empty or ImGui skips the table.
  SymbolTableFrame frame;
  const ImVec2 start = ImGui::GetCursorScreenPos();
  // At one pixel per point a height of 400 gives 374, and anything below 206 gives 180.
  const float inner_min = std::max(height - px(26.0f), px(kMinBodyHeight));
  const float row_height = px(explorer_row_height(compact));
  const int count = static_cast<int>(rows.size());

  // The body fills the card but shrinks to fewer rows.
  const float available = std::max(ImGui::GetContentRegionAvail().y, px(kMinBodyHeight));
  const float content = px(kExplorerHeaderHeight) + row_height * static_cast<float>(count);
  // Five compact rows need 30 + 5 * 26 = 160 and get just that if there is room; 250 normal rows
  // would need 7530, so they get the available height and scroll.
  const float table_height = std::min(content, available);

  constexpr ImGuiTableFlags kFlags = ImGuiTableFlags_Resizable | ImGuiTableFlags_ScrollY |
                                     ImGuiTableFlags_SizingFixedFit |
                                     ImGuiTableFlags_NoSavedSettings;
  // Vertical padding would make the rows taller than row_height and put the clipper's positions
  // out. It is pushed before the table begins and popped whether or not the table opened.
  ImGui::PushStyleVar(ImGuiStyleVar_CellPadding,
                      ImVec2(ImGui::GetStyle().CellPadding.x, 0.0f));
  if (ImGui::BeginTable(kExplorerTableId, static_cast<int>(kExplorerColumns.size()), kFlags,
                        ImVec2(0.0f, table_height))) {
    ImGui::TableSetupScrollFreeze(0, 1);
    setup_columns(px);
    header_row(px, p);

    ImGuiListClipper clipper;
    // Given the height, the clipper need not measure a row first.
    clipper.Begin(count, row_height);
    while (clipper.Step()) {
      for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
        symbol_search_row(px, p, watchlist, rows[static_cast<std::size_t>(i)], i, row_height,
                          add_request);
        ++frame.rows_drawn;
        // The -1 marks that no row has been drawn yet. The clipper may hand out more than one
        // range, so rows_drawn can be smaller than the span from first to last.
        if (frame.first_row < 0) frame.first_row = i;
        frame.last_row = std::max(frame.last_row, i);
      }
    }
    ImGui::EndTable();
  }
  ImGui::PopStyleVar();

  // The card keeps its height however few rows there are.
  const float missing = start.y + inner_min - ImGui::GetCursorScreenPos().y;
  if (missing > 0.0f) ImGui::Dummy(ImVec2(0.0f, missing));
  return frame;
}

}  // namespace tarvine
