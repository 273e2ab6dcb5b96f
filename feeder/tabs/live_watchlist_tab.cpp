// Live Watchlist & Feed: the four status tiles, the market-watch card with
// its buttons and the Quick Add search, and the card with the watchlist table.
#include <algorithm>
#include <optional>
#include <string>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include "core/base/text.h"
#include "core/symbols/instrument_search.h"
#include "core/symbols/ticker_naming.h"
#include "feeder/app.h"
#include "feeder/panels.h"
#include "feeder/tabs/live_watchlist_logic.h"
#include "feeder/tabs/live_watchlist_widgets.h"
#include "feeder/tabs/watchlist_table.h"
#include "feeder/theme/look.h"
#include "feeder/widgets/buttons.h"
#include "feeder/widgets/frame.h"
#include "feeder/widgets/inputs.h"
#include "feeder/widgets/status_card.h"
#include "feeder/widgets/text.h"

namespace tarvine {

namespace {

constexpr TextStyle kTitleStyle{15.5f, FontFamily::Sora};
constexpr TextStyle kSubtitleStyle{12.0f, FontFamily::Proportional};
constexpr TextStyle kQuickLabelStyle{12.0f, FontFamily::Proportional};
constexpr TextStyle kCountStyle{11.5f, FontFamily::Proportional};
constexpr TextStyle kNoMatchStyle{12.0f, FontFamily::Proportional};
constexpr TextStyle kSymbolStyle{12.5f, FontFamily::Proportional};
constexpr TextStyle kSecondLineStyle{11.0f, FontFamily::Proportional};
constexpr TextStyle kPillStyle{10.5f, FontFamily::Proportional};

constexpr const char* kBackfillLabel = "\xE2\x9A\xA1 1-Click Backfill All to AmiBroker";
constexpr const char* kAddedLabel = "\xE2\x9C\x93 Added";

void dashboard_tiles(const FeederApp& app, const ThemePalette& p) {
  const UiScale px = app.ui_scale;
  const AppConfig& config = app.config;
  // The tile rule works in points, so the pixel width is converted on the way in and out. At a
  // scale of 2, 2060 pixels are 1030 points, which gives 222 points or 444 pixels.
  const float width = px(dashboard_tile_width(px.points(ImGui::GetContentRegionAvail().x)));
  const bool compact = config.compact_density;
  const TileValue stream = stream_tile_value(app.stream_status.kind, p);

  // dashboard_tile_width takes off 30 points for three gaps of 10, so this spacing and that figure
  // have to change together. The vertical spacing is passed through unchanged.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing,
                      ImVec2(px(10.0f), ImGui::GetStyle().ItemSpacing.y));
  status_card(px, p, compact, "ACTIVE BROKER ADAPTER", broker_display(config.active_broker),
              adapter_description(config.active_broker), p.accent, p.accent, width);
  ImGui::SameLine();
  status_card(px, p, compact, "STREAM STATUS", stream.value, stream_status_text(app.stream_status),
              stream.color, stream.color, width);
  ImGui::SameLine();
  status_card(px, p, compact, "WATCHLIST SYMBOLS", watchlist_tile_value(config.watchlist),
              "Subscribed for Real-Time & Backfill", p.text_strong, p.violet, width);
  ImGui::SameLine();
  status_card(px, p, compact, "AMIBROKER BRIDGE", ticks_tile_value(app.bar_store->tick_count()),
              bridge_line(config.ipc_port, config.enable_ole_push, app.env().ole_route_available),
              p.primary, p.primary, width);
  ImGui::PopStyleVar();
}

// Ends a row whose items were placed by hand: the next item goes below it.
void end_row(ImVec2 origin, float row_height) {
  // Items placed by hand leave the cursor wherever the last one ended. Going back to the origin
  // and reserving the full height makes the layout continue below the whole row.
  ImGui::SetCursorScreenPos(origin);
  ImGui::Dummy(ImVec2(1.0f, row_height));
}

// One button placed with its right edge at `right`; returns its left edge.
template <class Draw>
float button_from_right(UiScale px, float right, float row_top, float row_height, std::string_view label,
                        Draw draw) {
  // The width is measured from the label before drawing, so `draw` must draw a button with this
  // same label or its right edge will miss `right`. With `right` at 1000 and a button 120 wide, it
  // starts at 880, which is returned for the next item to the left.
  const float left = right - button_width(label);
  ImGui::SetCursorScreenPos(ImVec2(left, row_top));
  center_next_in_row(row_top, row_height, button_height(px));
  draw();
  return left;
}

void backfill_all_button(FeederApp& app, const ThemePalette& p, float& right, float top,
                         float row_height) {
  const UiScale px = app.ui_scale;
  // Read once per frame: the label, the measured width and the BeginDisabled and EndDisabled pair
  // then agree even if the state changes meanwhile, for instance through the click itself.
  const bool running = app.backfill_running->load();
  const char* label = running ? "Backfilling..." : kBackfillLabel;
  // `right` is passed by reference and moves to the button's left edge, which is where the caller
  // carries on.
  right = button_from_right(px, right, top, row_height, label, [&] {
    if (running) ImGui::BeginDisabled();
    if (filled_button(px, p, label, p.accent, p.on_primary) && !running) app.start_backfill();
    if (running) ImGui::EndDisabled();
  });
}

// Right to left: the backfill button at the edge, then Save, then Add Symbols.
float market_watch_actions(FeederApp& app, const ThemePalette& p, float right, float top,
                           float row_height) {
  const UiScale px = app.ui_scale;
  const float gap = ImGui::GetStyle().ItemSpacing.x;
  backfill_all_button(app, p, right, top, row_height);
  // The gap is taken off before placing, so a left edge of 880 and a gap of 8 put this button's
  // right edge at 872.
  right = button_from_right(px, right - gap, top, row_height, "Save Watchlist", [&] {
    if (!soft_button(px, p, "Save Watchlist", p.text, p.border_strong)) return;
    // Saving is tied to the click, and either outcome goes to the log; a failure brings its error
    // text along.
    const Status saved = app.save();
    if (saved) {
      app.log("Watchlist saved to config.json.");
    } else {
      app.log(fmt::format("Failed to save config: {}", saved.error()));
    }
  });
  // Adds nothing itself; it switches to the explorer tab, where instruments are searched and
  // added.
  right = button_from_right(px, right - gap, top, row_height, "+ Add Symbols", [&] {
    if (filled_button(px, p, "+ Add Symbols", p.primary, p.on_primary)) {
      app.selected_tab = MainTab::ScripExplorer;
    }
  });
  return right;
}

void market_watch_header(FeederApp& app, const ThemePalette& p) {
  const UiScale px = app.ui_scale;
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  const float right = origin.x + ImGui::GetContentRegionAvail().x;
  const float row_height = std::max(line_height(kTitleStyle), button_height(px));
  const float gap = ImGui::GetStyle().ItemSpacing.x;

  // The buttons come first although they stand on the right, because the subtitle can only be
  // clipped once their left edge is known.
  const float buttons_left = market_watch_actions(app, p, right, origin.y, row_height);

  ImGui::SetCursorScreenPos(origin);
  center_next_in_row(origin.y, row_height, line_height(kTitleStyle));
  text_label("Real-Time AmiBroker Market Watch", kTitleStyle, p.text_strong);
  ImGui::SameLine();
  // A narrow window cuts the subtitle before the buttons rather than under them.
  ImGui::PushClipRect(ImVec2(origin.x, origin.y),
                      ImVec2(std::max(origin.x, buttons_left - gap), origin.y + row_height), true);
  // SameLine keeps the title's height on the page, so the smaller subtitle has to be centred in
  // the row again.
  center_next_in_row(origin.y, row_height, line_height(kSubtitleStyle));
  text_label("\xE2\x80\x94 Live ticks stream directly to AmiBroker via C-ABI Plugin & COM OLE",
             kSubtitleStyle, p.text_faint);
  ImGui::PopClipRect();
  end_row(origin, row_height);
}

void quick_add_row(FeederApp& app, const ThemePalette& p) {
  const UiScale px = app.ui_scale;
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  // The row is as high as the taller of the text box and the button, and each item is centred in
  // it by its own height.
  const float row_height = std::max(ImGui::GetFrameHeight(), button_height(px));

  center_next_in_row(origin.y, row_height, line_height(kQuickLabelStyle));
  text_label("Quick Add (Zentra Search):", kQuickLabelStyle, p.text_muted);

  ImGui::SameLine();
  center_next_in_row(origin.y, row_height, ImGui::GetFrameHeight());
  ImGuiID input_id = 0;
  {
    ScopedInputColors colors(p);
    ImGui::SetNextItemWidth(px(300.0f));
    // Enter adds nothing: only a suggestion's button adds an instrument.
    ImGui::InputTextWithHint("##quick_add", "Type NIFTY 25600, BANKNIFTY FUT, RELIANCE...",
                             &app.quick_add_query);
    // GetItemID names the last item submitted, so the id is taken before the Clear button is
    // drawn.
    input_id = ImGui::GetItemID();
  }

  // A query of blanks alone offers no Clear button, just as it opens no suggestion list in
  // watchlist_tab.
  if (!trim_view(app.quick_add_query).empty()) {
    ImGui::SameLine();
    center_next_in_row(origin.y, row_height, button_height(px));
    if (soft_button(px, p, "Clear", p.text_muted, p.border_strong)) {
      app.quick_add_query.clear();
      // A box still being edited would write its old text back.
      if (ImGui::GetActiveID() == input_id) ImGui::ClearActiveID();
    }
  }

  ImGui::SameLine();
  center_next_in_row(origin.y, row_height, line_height(kCountStyle));
  if (!app.instruments.empty()) {
    text_label(fmt::format("{} instruments indexed", app.instruments.size()), kCountStyle,
               p.text_faint);
  } else {
    text_label("No cached scrip master yet \xE2\x80\x94 open Scrip Master Explorer to download.",
               kCountStyle, p.warning_text);
  }
  end_row(origin, row_height);
}

// Used both to measure the pill and to draw it; the label beside it is clipped by that
// measurement, so the two must share these margins.
constexpr Margins kPillMargins{7.0f, 7.0f, 2.0f, 2.0f};

void exchange_pill(UiScale px, std::string_view label, const ThemePalette& p) {
  boxed_label(label, kPillStyle, p.text_muted,
              box_in_pixels(px, BoxLook{p.chip_bg, {1.0f, p.border}, 6.0f, kPillMargins}));
}

// Lays out one suggestion from right to left: the button, the pill, then the two-line label in the
// room that remains. A click copies the instrument into `pick` and changes nothing else.
void quick_add_suggestion_row(UiScale px, const InstrumentRecord& instrument, bool already_added,
                              const ThemePalette& p, std::optional<InstrumentRecord>& pick) {
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  const float right = origin.x + ImGui::GetContentRegionAvail().x;
  const float gap = ImGui::GetStyle().ItemSpacing.x;
  const std::string pill = exchange_display_label(instrument.exchange);
  const ImVec2 pill_size = boxed_label_size(pill, kPillStyle, px(kPillMargins));
  const float label_height = line_height(kSymbolStyle) + line_height(kSecondLineStyle);
  // Any of the three parts may be the tallest, depending on the fonts and the scale, so the row
  // takes the largest.
  const float row_height = std::max({label_height, button_height(px), pill_size.y});

  // suggestion_actions, right to left.
  const char* action = already_added ? kAddedLabel : "+ Add";
  float left = button_from_right(px, right, origin.y, row_height, action, [&] {
    if (already_added) {
      ImGui::BeginDisabled();
      soft_button(px, p, kAddedLabel, p.success_text, scale(p.success_text, 0.55f));
      ImGui::EndDisabled();
    } else if (filled_button(px, p, "+ Add", p.primary, p.on_primary)) {
      pick = instrument;
    }
  });
  // With the button's left edge at 880, a gap of 8 and a pill 60 wide, the pill starts at 812 and
  // the label below is clipped at 804.
  left -= gap + pill_size.x;
  ImGui::SetCursorScreenPos(ImVec2(left, origin.y));
  center_next_in_row(origin.y, row_height, pill_size.y);
  exchange_pill(px, pill, p);

  // suggestion_label: long names stop short of the pill.
  ImGui::SetCursorScreenPos(origin);
  center_next_in_row(origin.y, row_height, label_height);
  ImGui::PushClipRect(origin, ImVec2(std::max(origin.x, left - gap), origin.y + row_height), true);
  // Without vertical spacing the two lines take exactly label_height, the figure used to centre
  // them.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0.0f));
  // The group makes the second line start at the same x as the first.
  ImGui::BeginGroup();
  text_label(instrument.amibroker_symbol, kSymbolStyle, p.text_strong);
  text_label(suggestion_second_line(underlying_symbol(instrument), instrument.name),
             kSecondLineStyle, p.text_faint);
  ImGui::EndGroup();
  ImGui::PopStyleVar();
  ImGui::PopClipRect();
  end_row(origin, row_height);
}

void suggestion_separator(UiScale px, const ThemePalette& p) {
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  const float width = ImGui::GetContentRegionAvail().x;
  ImGui::Dummy(ImVec2(width, px(6.0f)));
  // Rounding down and adding a half puts the line on a pixel centre, so a line one pixel thick
  // stays sharp: 103.3 becomes 103.5. The Dummy above has already reserved the 6 points around it.
  const float y = IM_FLOOR(pos.y + px(3.0f)) + 0.5f;
  ImGui::GetWindowDrawList()->AddLine(ImVec2(pos.x, y), ImVec2(pos.x + width, y),
                                      to_imgui(p.border), px(1.0f));
}

void quick_add_suggestions(const FeederApp& app, const ThemePalette& p,
                           std::optional<InstrumentRecord>& pick) {
  if (app.quick_add_results.empty()) {
    text_label("No matching active instruments found.", kNoMatchStyle, p.text_faint);
    return;
  }
  // The stored results are positions in app.instruments, not records, so they mean something only
  // together with the list they were searched from. A position past its end is skipped.
  for (const std::size_t position : app.quick_add_results) {
    if (position >= app.instruments.size()) continue;
    const InstrumentRecord& instrument = app.instruments[position];
    // Tested anew each frame, so a suggestion changes to the added state as soon as its instrument
    // is in the watchlist.
    const bool added = already_on_watchlist(app.config.watchlist, instrument);
    // The suggestions share their button labels; the position in the instrument list keeps their
    // ids apart.
    ImGui::PushID(static_cast<int>(position));
    quick_add_suggestion_row(app.ui_scale, instrument, added, p, pick);
    ImGui::PopID();
    suggestion_separator(app.ui_scale, p);
  }
}

// Called on each frame with a query, but searches only when the query or the loaded master has
// changed.
void refresh_quick_add_results(FeederApp& app, const std::string& query) {
  if (quick_add_results_current(app.quick_add_cache_generation, app.quick_add_cache_query,
                                app.instruments_generation, query)) {
    return;
  }
  // The environment may supply its own date; the IST clock is used when it does not.
  const ist::CivilDate today = app.env().today ? app.env().today() : ist::today();
  app.quick_add_results = search_instruments(app.search_index, query, "ALL", "ALL", today, 10);
  // Both halves of the key are stored with the results; leaving one out would repeat the search
  // each frame or keep outdated positions.
  app.quick_add_cache_generation = app.instruments_generation;
  app.quick_add_cache_query = query;
}

void watchlist_tab(FeederApp& app, const ThemePalette& p) {
  const UiScale px = app.ui_scale;
  market_watch_header(app, p);
  add_space(px, 8.0f);
  quick_add_row(app, p);

  const std::string query = trim(app.quick_add_query);
  // Returns before the cache is touched, so clearing the box and typing the same query again
  // reuses the stored results. With no instruments loaded, the row above shows the download hint
  // and no list follows.
  if (query.empty() || app.instruments.empty()) return;
  refresh_quick_add_results(app, query);
  add_space(px, 6.0f);

  // The click is only noted while the list is drawn and applied after it, because the loop is
  // still reading the watchlist and the instruments at that point.
  std::optional<InstrumentRecord> pick;
  const FrameLook list_frame{p.control, {1.0f, p.border_strong}, 10.0f, {12.0f, 12.0f, 8.0f, 8.0f}};
  framed(px, list_frame, kFillWidth, [&] { quick_add_suggestions(app, p, pick); });
  // The instrument itself, not its continuous form; duplicates are refused there.
  if (pick) app.add_to_watchlist(*pick, false);
}

}  // namespace

// Draws the tab from top to bottom for one frame. The palette and the density are read once at the
// start, so the tiles and both cards match even if a setting changes while drawing.
void draw_live_watchlist_tab(FeederApp& app) {
  const UiScale px = app.ui_scale;
  const ThemePalette p = palette_of(app);
  const bool compact = app.config.compact_density;

  dashboard_tiles(app, p);
  add_space(px, 10.0f);
  framed(px, tab_card_look(p, compact), kFillWidth, [&] { watchlist_tab(app, p); });
  add_space(px, 10.0f);
  // Measured after the tiles and the first card are placed, so the table gets the height they
  // leave, but at least 220 points. An open suggestion list therefore makes the table shorter.
  const float h = std::max(ImGui::GetContentRegionAvail().y, px(220.0f));
  framed(px, tab_card_look(p, compact, true), kFillWidth,
         [&] { watchlist_table(h, compact, p, app); });
}

}  // namespace tarvine
