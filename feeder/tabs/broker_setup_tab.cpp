// Broker Setup & Auth: pick the active broker adapter, edit its credentials,
// save, test and sign in. The form edits the live configuration; only the
// save button (and the browser login, which needs the saved redirect
// address) writes config.json.
#include "feeder/tabs/broker_setup_tab.h"

#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <fmt/format.h>

#include "core/platform/known_folders.h"
#include "core/symbols/master_cache.h"
#include "core/symbols/watchlist_mapping.h"
#include "feeder/panels.h"
#include "feeder/tabs/broker_setup_logic.h"
#include "feeder/tabs/broker_setup_widgets.h"
#include "feeder/theme/look.h"
#include "feeder/widgets/buttons.h"
#include "feeder/widgets/frame.h"
#include "feeder/widgets/inputs.h"
#include "feeder/widgets/text.h"

namespace tarvine {

namespace {

constexpr TextStyle kTitleStyle{16.0f, FontFamily::Sora};
constexpr TextStyle kPanelTitleStyle{15.5f, FontFamily::Sora};
constexpr TextStyle kSubtitleStyle{12.5f, FontFamily::Proportional};
constexpr TextStyle kTileTitleStyle{13.0f, FontFamily::Proportional};
constexpr TextStyle kTileSubtitleStyle{11.0f, FontFamily::Proportional};
constexpr TextStyle kFeedbackStyle{12.5f, FontFamily::Proportional};
// Unscaled; px() applies the UI scale where the width is used.
constexpr float kFieldWidth = 440.0f;

// Time stamps and age checks in this tab both go through here. Mixing this clock with another
// would make the feedback ages meaningless whenever the environment supplies its own.
SteadyTime now_of(const FeederApp& app) {
  return app.env().steady_now ? app.env().steady_now() : std::chrono::steady_clock::now();
}

// The trace reads the rectangle of the last submitted item, so it has to be called right after the
// text is drawn, with no other item in between.
void label(UiTrace* trace, std::string_view text, const TextStyle& style, Color32 color) {
  text_label(text, style, color);
  trace_item(trace, TracedKind::Label, text, true, color);
}

// One tile; true when it was clicked.
bool broker_tile(UiScale px, const AdapterTile& tile, bool selected, float width,
                 const ThemePalette& p, UiTrace* trace) {
  const Color32 fill = selected ? scale(p.accent, p.dark ? 0.22f : 0.14f) : p.control;
  const Stroke stroke = selected ? Stroke{1.5f, p.accent} : Stroke{1.0f, p.border};
  const Color32 title_color = selected ? p.accent : p.text_strong;
  const Color32 subtitle_color = selected ? p.text : p.text_muted;
  const std::string title =
      fmt::format("{} {}", selected ? "\xE2\x97\x8F" : "\xE2\x97\x8B", tile.title);

  const FrameLook look{fill, stroke, 10.0f, {10.0f, 10.0f, 9.0f, 9.0f}};
  // The returned corners of the finished frame become the click rectangle below, so the contents
  // must be drawn first.
  const auto [min, max] = framed(px, look, {width, 0.0f}, [&] {
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing,
                        ImVec2(ImGui::GetStyle().ItemSpacing.x, px(2.0f)));
    label(trace, title, kTileTitleStyle, title_color);
    label(trace, tile.subtitle, kTileSubtitleStyle, subtitle_color);
    ImGui::PopStyleVar();
  });

  // The whole frame is the click target, laid over it without taking space.
  ImGui::PushID("broker_tile");
  // The ID is built from the broker value and not from the title, whose circle changes with the
  // selection. It therefore stays the same between mouse press and release, and differs from tile
  // to tile.
  ImGui::PushID(static_cast<int>(tile.broker));
  const ImGuiID id = ImGui::GetID("tile");
  ImGui::PopID();
  ImGui::PopID();
  const ImRect bb(min, max);
  bool clicked = false;
  // ItemAdd registers the rectangle without moving the layout cursor, and returns false when the
  // tile is clipped, in which case no click is tested. It also makes the whole tile the last item,
  // which both the trace call below and the height measurement in broker_tile_row depend on.
  if (ImGui::ItemAdd(bb, id)) {
    bool hovered = false, held = false;
    clicked = ImGui::ButtonBehavior(bb, id, &hovered, &held);
    if (hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  }
  // Recorded under the bare title, without the circle, so a lookup finds the tile whether it is
  // selected or not.
  trace_item(trace, TracedKind::Tile, tile.title, true, fill);
  return clicked;
}

// Places the tiles by absolute position on one shared top line and returns the broker of the
// clicked tile, or nothing.
std::optional<BrokerType> broker_tile_row(UiScale px, std::span<const AdapterTile> row,
                                          BrokerType active, const ThemePalette& p,
                                          UiTrace* trace) {
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  const float gap = ImGui::GetStyle().ItemSpacing.x;
  // The width is always that of three columns, so the single tile of the last row is as wide as
  // the others. With 920 available and a gap of 10, each column is 300 wide and the tiles start at
  // offsets 0, 310 and 620.
  const float column = (ImGui::GetContentRegionAvail().x - 2.0f * gap) / 3.0f;
  float bottom = origin.y;
  std::optional<BrokerType> chosen;
  for (std::size_t i = 0; i < row.size(); ++i) {
    ImGui::SetCursorScreenPos(ImVec2(origin.x + static_cast<float>(i) * (column + gap), origin.y));
    if (broker_tile(px, row[i], row[i].broker == active, column, p, trace)) {
      chosen = row[i].broker;
    }
    // Tiles may differ in height, so the tallest one decides where the next row begins.
    bottom = std::max(bottom, ImGui::GetItemRectMax().y);
  }
  ImGui::SetCursorScreenPos(ImVec2(origin.x, bottom));
  // After moving the cursor by hand, ImGui needs an item submitted before it counts the new
  // position as part of the content; an empty one is enough.
  ImGui::Dummy(ImVec2(0.0f, 0.0f));
  return chosen;
}

void broker_adapter_list(FeederApp& app, const ThemePalette& p, UiTrace* trace) {
  const UiScale px = app.ui_scale;
  label(trace, "Select Active Broker Adapter", kTitleStyle, p.text_strong);
  label(trace,
        "Native WebSocket and historical-candle adapters, ported from the Zentra trading "
        "system.",
        kSubtitleStyle, p.text_muted);
  add_space(px, 10.0f);
  std::optional<BrokerType> chosen;
  for (const auto& row : adapter_tile_rows()) {
    if (auto picked = broker_tile_row(px, row, app.config.active_broker, p, trace)) chosen = picked;
    add_space(px, 6.0f);
  }
  // Applied only after all rows are drawn. Switching inside the loop would change the active
  // broker midway, and the rows of one frame could then disagree about which tile is selected.
  if (chosen) apply_broker_selection(app, *chosen);
}

void credentials_header(FeederApp& app, BrokerType broker, const ThemePalette& p,
                        UiTrace* trace) {
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  const float right = origin.x + ImGui::GetContentRegionAvail().x;
  label(trace, fmt::format("{} API Credentials", broker_display(broker)), kPanelTitleStyle,
        p.accent);
  const float bottom = ImGui::GetItemRectMax().y;
  // show_secrets_toggle, right-aligned on the title's row.
  constexpr std::string_view kToggle = "Show Tokens / Secrets";
  const ImGuiStyle& style = ImGui::GetStyle();
  // A check box is a square of frame height, the inner spacing and its text. Adding these up
  // before drawing gives the left edge that makes it end at the right border.
  const float width = ImGui::GetFrameHeight() + style.ItemInnerSpacing.x +
                      ImGui::CalcTextSize(kToggle.data()).x;
  ImGui::SetCursorScreenPos(ImVec2(right - width, origin.y));
  // Writes straight to the application's flag, and since the header is drawn before the grid, the
  // boxes follow the new setting in the same frame.
  ImGui::Checkbox(kToggle.data(), &app.show_secrets);
  trace_item(trace, TracedKind::Checkbox, kToggle);
  // The title and the check box can differ in height, so the layout continues below the lower of
  // the two.
  const float row_bottom = std::max(bottom, ImGui::GetItemRectMax().y);
  ImGui::SetCursorScreenPos(ImVec2(origin.x, row_bottom));
  ImGui::Dummy(ImVec2(0.0f, 0.0f));
}

// Draws one label and one text box per row. The boxes are bound to the fields of `c` itself, so
// each edit changes the live configuration without a separate apply step.
void broker_credentials_grid(UiScale px, BrokerCredentials& c, bool show_secrets,
                             const ThemePalette& p, UiTrace* trace) {
  ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, px(10.0f, 6.0f));
  if (ImGui::BeginTable("##credentials_grid", 2, ImGuiTableFlags_SizingFixedFit)) {
    const ScopedInputColors colors(p);
    for (const CredentialRow& row : credential_rows(c.broker_type)) {
      ImGui::TableNextRow();
      ImGui::TableNextColumn();
      ImGui::AlignTextToFramePadding();
      label(trace, row.label, kBodyStyle, p.text_muted);
      ImGui::TableNextColumn();
      // Password mode changes only what is displayed; the stored string is the same either way.
      const bool masked = row.masked && !show_secrets;
      const ImGuiInputTextFlags flags = masked ? ImGuiInputTextFlags_Password : 0;
      // The leading ## hides the label and leaves it as the widget's ID, so labels must be unique
      // within one broker's rows.
      const std::string id = fmt::format("##{}", row.label);
      ImGui::SetNextItemWidth(px(kFieldWidth));
      std::string& value = c.*row.field;
      if (row.hint.empty()) {
        ImGui::InputText(id.c_str(), &value, flags);
      } else {
        // ImGui expects a null-terminated string, which a string_view does not promise, hence the
        // copy.
        const std::string hint(row.hint);
        ImGui::InputTextWithHint(id.c_str(), hint.c_str(), &value, flags);
      }
      trace_item(trace, TracedKind::TextBox, row.label, true, {}, masked, row.hint);
    }
    ImGui::EndTable();
  }
  // Outside the `if` on purpose: the style was pushed before BeginTable and must be popped even
  // when no table was opened, while EndTable may only follow a successful BeginTable.
  ImGui::PopStyleVar();
}

// Draws a button that is disabled, relabelled and followed by a spinner while its work runs.
// Returns true only for a click made while idle.
bool action_button(UiScale px, const ThemePalette& p, std::string_view idle, std::string_view busy_text,
                   bool busy, UiTrace* trace) {
  ImGui::BeginDisabled(busy);
  const std::string_view text = busy ? busy_text : idle;
  const bool clicked = filled_button(px, p, text, p.primary, p.on_primary);
  // Has to come before the spinner is drawn, or the trace would record the spinner's rectangle as
  // the button's.
  trace_item(trace, TracedKind::Button, text, !busy, p.primary);
  ImGui::EndDisabled();
  if (busy) {
    ImGui::SameLine();
    busy_spinner(px, p.accent);
    // Traced under the idle text, so the spinner is found by the same name whatever the busy text
    // says.
    trace_item(trace, TracedKind::Spinner, idle);
  }
  return clicked && !busy;
}

// Follows the same steps as action_button in the softer button style, with its texts fixed.
bool test_button(UiScale px, const ThemePalette& p, bool busy, UiTrace* trace) {
  constexpr std::string_view kIdle = "Test Broker Connection";
  ImGui::BeginDisabled(busy);
  const std::string_view text = busy ? "Testing Connection..." : kIdle;
  const bool clicked = soft_button(px, p, text, p.accent, scale(p.accent, 0.5f));
  trace_item(trace, TracedKind::Button, text, !busy, p.control);
  ImGui::EndDisabled();
  if (busy) {
    ImGui::SameLine();
    busy_spinner(px, p.accent);
    trace_item(trace, TracedKind::Spinner, kIdle);
  }
  return clicked && !busy;
}

// `c` is a copy that already contains this frame's edits. `kept_save` is passed by reference
// because the caller draws the feedback line afterwards: a result set or cleared here appears in
// that line in the same frame.
void broker_actions(FeederApp& app, const BrokerCredentials& c,
                    std::optional<TimedResult>& kept_save, const ThemePalette& p,
                    UiTrace* trace) {
  const UiScale px = app.ui_scale;
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing,
                      ImVec2(px(10.0f), ImGui::GetStyle().ItemSpacing.y));
  const BrokerType broker = c.broker_type;

  // Chosen before the click is handled, so the button itself shows a new result one frame later
  // than the feedback line does.
  const SaveFace face = save_button_face(kept_save);
  const Color32 save_fill = face == SaveFace::Saved    ? p.success_text
                            : face == SaveFace::Failed ? p.danger
                                                       : p.accent;
  const std::string save_label = fmt::format("{}##save_credentials", save_button_text(face));
  const bool save_clicked = filled_button(px, p, save_label, save_fill, p.on_primary);
  trace_item(trace, TracedKind::Button, save_button_text(face), true, save_fill);
  if (save_clicked) {
    // Without this, an action result still within its 10 seconds would hide the outcome of the
    // save.
    app.action_feedback.reset();
    const Status saved = app.save();
    std::string message;
    if (saved.ok()) {
      message = fmt::format("{} credentials saved locally.", broker_display(broker));
      app.log(message);
      app.last_status = message;
    } else {
      // A failure goes to the log and the feedback line but leaves last_status as it was.
      message = fmt::format("Error saving config: {}", saved.error());
      app.log(message);
    }
    app.save_feedback = TimedResult{now_of(app), saved.ok(), std::move(message)};
    kept_save = app.save_feedback;
  }

  ImGui::SameLine();
  if (test_button(px, p, app.testing_connection, trace)) {
    // Both earlier results are dropped, with the local copy, so that an old verdict does not stand
    // beside a running test.
    app.action_feedback.reset();
    app.save_feedback.reset();
    kept_save.reset();
    app.last_status = fmt::format("Testing connection to {}...", broker_display(broker));
    app.start_broker_action(BrokerAction::ConnectionTest, c);
  }

  ImGui::SameLine();
  // Each action has its own busy flag, so a running test disables the test button but not the
  // login button beside it.
  if (uses_totp_login(broker)) {
    if (action_button(px, p, "\xE2\x9A\xA1 1-Click Auto-Generate Session via TOTP",
                      "Generating Session...", app.generating_session, trace)) {
      app.action_feedback.reset();
      app.save_feedback.reset();
      kept_save.reset();
      app.start_broker_action(BrokerAction::TotpSession, c);
    }
  } else {
    if (action_button(px, p, "Connect via Browser (Auto Token)", "Waiting for Browser Login...",
                      app.waiting_browser_login, trace)) {
      // The login serves its callback on the saved redirect address.
      (void)app.save();
      app.action_feedback.reset();
      app.save_feedback.reset();
      kept_save.reset();
      app.start_broker_action(BrokerAction::OAuthLogin, c);
    }
  }
  ImGui::PopStyleVar();
}

// The order is deliberate: the grid is drawn first so that the buttons act on current values, and
// the feedback line last so that it reflects what the buttons just did.
void credentials_panel(FeederApp& app, BrokerType broker, const ThemePalette& p,
                       UiTrace* trace) {
  const UiScale px = app.ui_scale;
  credentials_header(app, broker, p, trace);
  // The separator spans the card's inner width (ImGui's own runs to the window edge).
  add_space(px, 3.0f);
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const float right = at.x + ImGui::GetContentRegionAvail().x;
  ImGui::GetWindowDrawList()->AddLine(ImVec2(at.x, at.y), ImVec2(right, at.y),
                                      to_imgui(p.border), px(1.0f));
  // Lines on the draw list take no layout space, so the line's height is reserved separately.
  ImGui::Dummy(ImVec2(0.0f, px(1.0f)));
  add_space(px, 8.0f);

  // A broker shown for the first time gets an entry with default values; an existing entry is left
  // untouched by try_emplace.
  BrokerCredentials& c =
      app.config.credentials.try_emplace(broker, default_broker_credentials(broker))
          .first->second;
  c.broker_type = broker;  // the form's rows follow the entry's broker
  broker_credentials_grid(px, c, app.show_secrets, p, trace);
  const BrokerCredentials copy = c;

  const SteadyTime now = now_of(app);
  std::optional<TimedResult> kept_save;
  if (feedback_fresh(app.save_feedback, now, kSaveFeedbackShown)) {
    // The window is asked to draw again after 250 ms so that the saved or failed face reverts by
    // itself even if the user does nothing. There may be no window, hence the check.
    if (app.window()) app.window()->repaint_after(kSaveFeedbackRepaint);
    kept_save = app.save_feedback;
  } else {
    // Once the record has expired `kept_save` stays empty, which puts the button back to its idle
    // face.
    app.save_feedback.reset();
  }

  add_space(px, 16.0f);
  broker_actions(app, copy, kept_save, p, trace);

  if (const auto record = feedback_line_record(app.action_feedback, kept_save, now)) {
    add_space(px, 6.0f);
    label(trace, feedback_line_text(*record), kFeedbackStyle,
          record->ok ? p.success_text : p.danger);
  }
}

}  // namespace

// Ends in one of two ways: with a usable cache the watchlist is mapped, the configuration saved
// and the cached master installed; otherwise the master is emptied and nothing is saved here.
void apply_broker_selection(FeederApp& app, BrokerType broker) {
  app.config.active_broker = broker;
  app.action_feedback.reset();
  app.scrip_loading = false;

  const std::optional<std::filesystem::path> folder = data_folder(app.env().folders);
  std::optional<std::vector<InstrumentRecord>> cache;
  // Without a data folder the cache stays empty and the function takes the path for an unusable
  // cache.
  if (folder) cache = load_master_cache(broker, *folder);
  if (master_cache_usable(broker, cache)) {
    const ist::CivilDate today = app.env().today ? app.env().today() : ist::today();
    // Mapping must come before the cache is moved into the application below, as it reads the same
    // rows. This path also calls save(), so a tile click can write the configuration without the
    // save button.
    const SymbolMapReport report =
        resolve_watchlist_symbols(app.config.watchlist, broker, *cache, today);
    (void)app.save();
    app.log(symbol_map_switch_line(broker, report.resolved, app.config.watchlist.size(),
                                   report.unresolved.size()));
    app.apply_scrip_master(std::move(*cache));
    return;
  }
  // An empty master replaces the previous broker's instruments, which would not fit the new
  // selection. Only Upstox starts loading a new one at this point.
  app.apply_scrip_master({});
  if (broker == BrokerType::upstox) app.load_scrip_master();
}

void broker_setup_tab(FeederApp& app, const ThemePalette& p, UiTrace* trace) {
  const UiScale px = app.ui_scale;
  const FrameLook card = tab_card_look(p, app.config.compact_density);
  framed(px, card, kFillWidth, [&] { broker_adapter_list(app, p, trace); });
  add_space(px, 12.0f);
  // Taken after the tiles, so a selection made in this frame already applies.
  const BrokerType active = app.config.active_broker;
  framed(px, card, kFillWidth, [&] { credentials_panel(app, active, p, trace); });
}

// The entry for normal drawing: it uses the application's own palette and records no trace.
void draw_broker_setup_tab(FeederApp& app) { broker_setup_tab(app, palette_of(app), nullptr); }

}  // namespace tarvine
