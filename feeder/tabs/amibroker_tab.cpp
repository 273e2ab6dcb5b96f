// AmiBroker & Backfill. Detection and installation run on the GUI thread
// inside the frame of their click; the bitness line reads Broker.exe's
// header every frame so it follows the folder box while the user types.
#include "feeder/tabs/amibroker_tab.h"

#include <algorithm>

#include <imgui.h>
#include <imgui_stdlib.h>

#include <fmt/format.h>

#include "core/bridge/amibroker_host.h"
#include "feeder/panels.h"
#include "feeder/tabs/amibroker_logic.h"
#include "feeder/tabs/broker_setup_widgets.h"
#include "feeder/theme/look.h"
#include "feeder/widgets/buttons.h"
#include "feeder/widgets/frame.h"
#include "feeder/widgets/inputs.h"
#include "feeder/widgets/text.h"

namespace tarvine {

namespace {

constexpr TextStyle kTitleStyle{16.0f, FontFamily::Sora};
constexpr TextStyle kBitnessStyle{12.0f, FontFamily::Proportional};
constexpr TextStyle kNoteStyle{12.5f, FontFamily::Proportional};
constexpr float kFolderWidth = 320.0f;

constexpr std::string_view kPluginIpcText =
    "Enable Native AmiBroker C-ABI Data Plugin IPC Server (127.0.0.1:19527 \xE2\x80\x94 "
    "GetQuotesEx & WM_USER_STREAMING_UPDATE)";
constexpr std::string_view kOlePushText =
    "Enable Direct AmiBroker COM / OLE Automation Importer (Zero-config real-time & backfill "
    "push)";
constexpr std::string_view kInstallText = "1-Click Install Plugin DLL & .format Files";
constexpr std::string_view kRunText =
    "\xE2\x9A\xA1 Run Backfill Now for All Enabled Watchlist Symbols";

// Draws the text and then records the same text and color in the trace, so both tell the same
// story. The live tab passes a null trace.
void label(UiTrace* trace, std::string_view text, const TextStyle& style, Color32 color) {
  text_label(text, style, color);
  trace_item(trace, TracedKind::Label, text, true, color);
}

// The view is copied because ImGui needs a zero-terminated string. The text serves as both caption
// and ID, so two checkboxes in one ID scope need different texts. A click writes straight into
// `value`.
void checkbox(UiTrace* trace, std::string_view text, bool& value) {
  const std::string id(text);
  ImGui::Checkbox(id.c_str(), &value);
  trace_item(trace, TracedKind::Checkbox, text);
}

void amibroker_folder_row(FeederApp& app, const ThemePalette& p,
                          const AmiBrokerTabServices& services, UiTrace* trace) {
  const UiScale px = app.ui_scale;
  ImGui::AlignTextToFramePadding();
  label(trace, "AmiBroker Folder:", kBodyStyle, p.text_muted);
  ImGui::SameLine();
  {
    const ScopedInputColors colors(p);
    ImGui::SetNextItemWidth(px(kFolderWidth));
    // ImGui hides what follows ##, so the box has an ID but no caption of its own. Typing edits
    // the configuration directly; this row saves it only after a successful detection or an
    // install click.
    ImGui::InputText("##amibroker_folder", &app.config.amibroker_path);
    trace_item(trace, TracedKind::TextBox, "AmiBroker Folder:");
  }
  ImGui::SameLine();
  const bool detect_clicked = soft_button(px, p, "Auto-Detect", p.text, p.border_strong);
  trace_item(trace, TracedKind::Button, "Auto-Detect", true, p.control);
  if (detect_clicked && services.detect) {
    const std::vector<AmiBrokerInstall> installs = services.detect();
    for (std::string& line : detect_log_lines(installs)) app.log(std::move(line));
    // With several installs all are logged but the first one is taken. With none, the folder the
    // user typed stays as it is.
    if (!installs.empty()) {
      app.config.amibroker_path = installs.front().folder;
      (void)app.save();
    }
  }
  ImGui::SameLine();
  const bool install_clicked = filled_button(px, p, kInstallText, p.accent, p.on_primary);
  trace_item(trace, TracedKind::Button, kInstallText, true, p.accent);
  // The save below runs after a failed install as well, so the folder that was tried is kept
  // either way.
  if (install_clicked && services.install) {
    const Result<InstallOutcome> outcome = services.install(app.config.amibroker_path);
    if (outcome.ok()) {
      app.log(outcome->message);
    } else {
      app.log(fmt::format("AmiBroker install error: {}", outcome.error()));
    }
    (void)app.save();
  }
}

void amibroker_backfill_tab(FeederApp& app, const ThemePalette& p,
                            const AmiBrokerTabServices& services, UiTrace* trace) {
  const UiScale px = app.ui_scale;
  label(trace, "AmiBroker Native Plugin & OLE Bridge Configuration", kTitleStyle,
        p.text_strong);
  add_space(px, 8.0f);
  amibroker_folder_row(app, p, services, trace);
  add_space(px, 4.0f);
  // Asked after the folder row, so a path typed or detected in this frame already counts. Without
  // an arch service the result is Unknown, which gives the warning line.
  const AmiBrokerArch arch = services.arch
                                 ? services.arch(path_from_utf8(app.config.amibroker_path))
                                 : AmiBrokerArch::Unknown;
  const BitnessLine line = bitness_line(arch);
  label(trace, line.text, kBitnessStyle, line.detected ? p.success_text : p.warning_text);
  add_space(px, 10.0f);
  checkbox(trace, kPluginIpcText, app.config.enable_plugin_ipc);
  checkbox(trace, kOlePushText, app.config.enable_ole_push);
}

// Lays items left to right, starting a new line when the next one does not fit.
class WrappingRow {
 public:
  // Takes the current cursor as the left edge for wrapped lines, so create the row where its first
  // item will be drawn.
  WrappingRow() : left_(ImGui::GetCursorPosX()) {}
  // Call this right before drawing each item, with the item's width. The first call leaves the
  // cursor alone, so the first item is never wrapped, however wide it is.
  void next(float width) {
    if (first_) {
      first_ = false;
      return;
    }
    ImGui::SameLine();
    // SameLine has already moved the cursor to where the item would start. With a start at 500, a
    // width of 120 and a limit of 600, the end at 620 is too far and the item wraps; one ending
    // exactly at 600 stays.
    if (ImGui::GetCursorPosX() + width > ImGui::GetContentRegionMax().x) {
      ImGui::NewLine();
      // NewLine goes back to the window's own line start, which may differ from where this row
      // began.
      ImGui::SetCursorPosX(left_);
    }
  }
  // `pixels` of space between two items.
  void space(float pixels) {
    ImGui::SameLine();
    // The SameLine above and the one in the following next() each add one item spacing, so the
    // dummy supplies only the rest. For 12 pixels and a spacing of 4 it is 4 wide: 4 + 4 + 4 = 12.
    ImGui::Dummy(ImVec2(pixels - 2.0f * ImGui::GetStyle().ItemSpacing.x, 0.0f));
  }

 private:
  float left_;
  bool first_ = true;
};

void backfill_controls(FeederApp& app, const ThemePalette& p, UiTrace* trace) {
  const UiScale px = app.ui_scale;
  WrappingRow row;
  row.next(text_size("Candle Interval:", kBodyStyle).x);
  ImGui::AlignTextToFramePadding();
  label(trace, "Candle Interval:", kBodyStyle, p.text_muted);

  for (const std::string_view chip : kBackfillIntervals) {
    // The stored interval is compared as text, so a value outside the list leaves all chips
    // unselected until one is clicked.
    const bool selected = app.config.default_backfill_interval == chip;
    const Color32 text = selected ? p.accent : p.text;
    const Color32 fill = selected ? scale(p.accent, p.dark ? 0.22f : 0.14f) : p.control;
    const Stroke stroke = selected ? Stroke{1.5f, p.accent} : Stroke{1.0f, p.border};
    // The suffix belongs to the ID alone; the width and the trace use the bare chip text.
    const std::string id = fmt::format("{}##interval_chip", chip);
    row.next(button_width(chip));
    if (tinted_button(px, id, kButtonStyle, text, fill, stroke, p.accent, 8.0f)) {
      app.config.default_backfill_interval = std::string(chip);
    }
    trace_item(trace, TracedKind::Button, chip, true, fill);
  }

  row.space(px(12.0f));
  row.next(text_size("Days to Backfill:", kBodyStyle).x);
  ImGui::AlignTextToFramePadding();
  label(trace, "Days to Backfill:", kBodyStyle, p.text_muted);

  // backfill_days_value: read as a number, written back truncated.
  app.config.default_backfill_days = clamp_backfill_days(app.config.default_backfill_days);
  // The drag control edits a double, so value, minimum and maximum must all be doubles to match
  // ImGuiDataType_Double.
  double days = app.config.default_backfill_days;
  const double min = kBackfillDaysMin, max = kBackfillDaysMax;
  row.next(px(80.0f));
  {
    const ScopedInputColors colors(p);
    ImGui::SetNextItemWidth(px(80.0f));
    // A speed of 0.25 means about four pixels of dragging per day. AlwaysClamp applies the limits
    // to typed numbers too, not just to dragging.
    ImGui::DragScalar("##backfill_days", ImGuiDataType_Double, &days, 0.25f, &min, &max, "%.0f",
                      ImGuiSliderFlags_AlwaysClamp);
    trace_item(trace, TracedKind::TextBox, "Days to Backfill:");
  }
  // Runs every frame, edited or not. A value of 30.75 is stored as 30, and 0 would become 1.
  app.config.default_backfill_days = clamp_backfill_days(backfill_days_from(days));

  row.space(px(12.0f));
  // Loaded once so that the caption, the disabled state and the spinner agree within a frame even
  // if the flag changes meanwhile. A backfill started below therefore shows its spinner from a
  // later frame.
  const bool running = app.backfill_running->load();
  const std::string_view run_text = running ? std::string_view("Backfilling...") : kRunText;
  row.next(button_width(run_text));
  // Begin and End are called in both states, with the flag as argument, which keeps ImGui's
  // disabled stack balanced.
  ImGui::BeginDisabled(running);
  const bool run_clicked = filled_button(px, p, run_text, p.primary, p.on_primary);
  trace_item(trace, TracedKind::Button, run_text, !running, p.primary);
  ImGui::EndDisabled();
  if (run_clicked && !running) {
    // The chosen interval and days go to disk before the backfill starts.
    (void)app.save();
    app.start_backfill();
  }
  if (running) {
    // The spinner gets the height of a framed control as its width for the wrapping test.
    row.next(ImGui::GetFrameHeight());
    busy_spinner(px, p.accent);
    trace_item(trace, TracedKind::Spinner, "Backfilling...");
    row.next(text_size("Backfilling symbols...", kBodyStyle).x);
    ImGui::AlignTextToFramePadding();
    label(trace, "Backfilling symbols...", kBodyStyle, p.warning_text);
  }
}

void backfill_section(FeederApp& app, const ThemePalette& p, UiTrace* trace) {
  const UiScale px = app.ui_scale;
  label(trace, "Historical & Intraday OHLCV Backfill Engine", kTitleStyle, p.text_strong);
  label(trace,
        "Fetches historical intraday or EOD bars from the active broker and imports them "
        "directly into AmiBroker.",
        kNoteStyle, p.text_muted);
  add_space(px, 10.0f);
  backfill_controls(app, p, trace);
}

}  // namespace

// Binds the three services to the real detection and installation functions. The tab tests each
// one before calling it, so a caller may leave some empty: without detect or install the button is
// still drawn, but its click does nothing.
AmiBrokerTabServices system_amibroker_tab_services() {
  AmiBrokerTabServices s;
  s.arch = [](const std::filesystem::path& folder) { return detect_amibroker_arch(folder); };
  s.detect = [] { return detect_amibroker_installs(); };
  s.install = [](std::string_view folder) { return install_formats_and_plugin(folder); };
  return s;
}

void amibroker_tab(FeederApp& app, const ThemePalette& p, const AmiBrokerTabServices& services,
                   UiTrace* trace) {
  const UiScale px = app.ui_scale;
  // One look is computed for both cards, so they share the same density within a frame.
  const FrameLook card = tab_card_look(p, app.config.compact_density);
  framed(px, card, kFillWidth, [&] { amibroker_backfill_tab(app, p, services, trace); });
  add_space(px, 12.0f);
  framed(px, card, kFillWidth, [&] { backfill_section(app, p, trace); });
}

// Runs the tab against the real system with no trace. The services are rebuilt on each call, and
// their lambdas capture nothing, so no state carries over between frames.
void draw_amibroker_tab(FeederApp& app) {
  const AmiBrokerTabServices services = system_amibroker_tab_services();
  amibroker_tab(app, palette_of(app), services, nullptr);
}

}  // namespace tarvine
