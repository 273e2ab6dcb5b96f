// One frame: window commands, the channels drained in their fixed order, the
// repaint policy, then the panels.
#include <algorithm>
#include <cfloat>

#include <fmt/format.h>
#include <imgui.h>

#include "core/base/version.h"
#include "core/config/config_file.h"
#include "core/symbols/watchlist_mapping.h"
#include "feeder/app.h"
#include "feeder/panels.h"

namespace tarvine {

// Channels are drained before the panels are drawn, so what arrived since the last frame shows in
// this one. The flag carries one fact across: progress can clear `updating` in the same frame that
// reads it, and a further repaint is still wanted then.
void FeederApp::update() {
  drain_window_commands();
  bool progress_arrived = false;
  drain_channels(progress_arrived);
  request_busy_repaint(progress_arrived);
  layout_panels();
}

void FeederApp::drain_window_commands() {
  auto apply = [this](TrayCommand command) {
    // Without a window the commands are still taken from their channels, but have no effect.
    if (!window_) return;
    switch (command) {
      case TrayCommand::Exit: window_->close(); break;
      case TrayCommand::Show:
        window_hidden = false;
        window_->restore();
        window_->set_visible(true);
        window_->focus();
        break;
    }
  };
  if (tray_rx) {
    while (auto command = tray_rx->try_recv()) apply(*command);
  }
  if (instance_rx) {
    while (auto command = instance_rx->try_recv()) apply(*command);
  }
  if (!window_) return;
  // window_hidden makes the hide happen once per minimise, not on every frame the window stays
  // minimised.
  if (window_->minimized()) {
    // Without a tray icon a hidden window could never come back.
    if (!window_hidden && tray_running()) {
      window_hidden = true;
      window_->set_visible(false);
    }
  } else {
    // However the window came back, it counts as shown again, so the next minimise can hide it.
    window_hidden = false;
  }
}

// Each loop empties its channel without waiting. Where several statuses are queued, the last
// accepted one stands.
void FeederApp::drain_channels(bool& progress_arrived) {
  while (auto status = status_rx.try_recv()) {
    // A feed that was stopped may still report (its Offline, late ticks'
    // states); only the running feed, or an untied status, counts.
    if (status->feed && is_raised(status->feed)) continue;
    stream_status = std::move(status->status);
  }
  while (auto line = log_rx.try_recv()) log(std::move(*line));
  while (auto event = scrip_rx.try_recv()) apply_scrip_event(std::move(*event));
  while (auto update = session_rx.try_recv()) apply_session(*update);
  // Success and failure alike clear the busy flag of their own action. The feedback is a single
  // slot, so of two results in one frame the later one is shown.
  while (auto result = action_rx.try_recv()) {
    switch (result->kind) {
      case BrokerAction::ConnectionTest: testing_connection = false; break;
      case BrokerAction::TotpSession: generating_session = false; break;
      case BrokerAction::OAuthLogin: waiting_browser_login = false; break;
    }
    // The time comes from env_ when a clock is set there, else from the real steady clock.
    const SteadyTime now = env_.steady_now ? env_.steady_now() : std::chrono::steady_clock::now();
    action_feedback = TimedResult{now, result->ok, std::move(result->message)};
  }
  while (auto notice = update_event_rx.try_recv()) apply_update_notice(std::move(*notice));
  while (auto progress = update_progress_rx.try_recv()) {
    progress_arrived = true;
    apply_update_progress(std::move(*progress));
  }
}

void FeederApp::apply_scrip_event(ScripMasterEvent event) {
  // A load started for one broker can finish after the user has switched to another; its rows must
  // not replace the search data or remap the watchlist of the active one.
  if (event.broker != config.active_broker) return;
  switch (event.kind) {
    case ScripMasterEvent::Kind::Started: scrip_loading = true; return;
    case ScripMasterEvent::Kind::Failed: scrip_loading = false; return;
    case ScripMasterEvent::Kind::Loaded: break;
  }
  scrip_loading = false;
  const ist::CivilDate today = env_.today ? env_.today() : ist::today();
  // The rows are needed three times: to map the watchlist, for the count in the log, and last by
  // apply_scrip_master, which they are moved into. The mapping works on config.watchlist, so the
  // config is saved after it.
  const SymbolMapReport report =
      resolve_watchlist_symbols(config.watchlist, config.active_broker, event.rows, today);
  (void)save();
  log(fmt::format(
      "Loaded {} instruments into Scrip Master search. Auto-mapped {}/{} watchlist symbols ({} "
      "unresolved).",
      event.rows.size(), report.resolved, config.watchlist.size(), report.unresolved.size()));
  apply_scrip_master(std::move(event.rows));
}

// The entry is found by the update's own broker and not the active one, so a login that ends after
// a switch still lands in the right place. The token is replaced each time; sid and URLs only
// where the update carries them.
void FeederApp::apply_session(const SessionUpdate& update) {
  const auto it = config.credentials.find(update.broker);
  if (it != config.credentials.end()) {
    BrokerCredentials& stored = it->second;
    stored.access_token = update.access_token;
    if (update.session_sid) stored.session_sid = *update.session_sid;
    if (update.base_url) stored.base_url = *update.base_url;
    if (update.feed_url) stored.feed_url = *update.feed_url;
  }
  (void)save();
  log(fmt::format("{} Session credentials updated and saved to config.",
                  broker_display(update.broker)));
}

// An available update is ignored while one is running, parked in pending_update while stop_flag is
// set or the offer was dismissed, and otherwise started at once. A required update skips these
// tests and stops the feed first.
void FeederApp::apply_update_notice(UpdateNotice notice) {
  switch (notice.kind) {
    case UpdateNotice::Kind::UpdateAvailable:
      if (updating) return;
      if (stop_flag || update_dismissed) {
        pending_update = std::move(notice.info);
      } else {
        start_update(std::move(notice.info));
      }
      return;
    case UpdateNotice::Kind::UpdateRequired:
      stop_feed();
      // Copied, because the info is moved into start_update below. layout_panels tests
      // required_update, so the update screen stays up even once `updating` has gone false.
      required_update = notice.info;
      log(fmt::format("[Update] Version v{} is required (current v{}). Auto-updating...",
                      notice.info.latest_version, kVersion));
      start_update(std::move(notice.info));
      return;
  }
}

// Failed and Launched end the update and clear `updating`; other kinds only replace the stored
// progress. A stored failure is what keeps the update screen showing its outcome.
void FeederApp::apply_update_progress(UpdateProgress progress) {
  switch (progress.kind) {
    case UpdateProgress::Kind::Failed:
      updating = false;
      log(fmt::format("[Update] {}", progress.message));
      // Moved only after the log line has read the message.
      update_progress = std::move(progress);
      return;
    case UpdateProgress::Kind::Launched:
      updating = false;
      update_progress = std::move(progress);
      (void)save();
      // The config is saved and the feed stopped before the exit call, since nothing after it can
      // be counted on to run.
      stop_feed();
      if (env_.exit_process) env_.exit_process(0);
      return;
    default: update_progress = std::move(progress); return;
  }
}

// Background work changes the display without any user input, so a timed repaint is requested for
// as long as something is under way. The flags are read after the channels were drained: a task
// whose result came in this frame no longer asks for one. A stream counts while connecting as well
// as when connected.
void FeederApp::request_busy_repaint(bool progress_arrived) {
  if (!window_) return;
  const bool streaming = stream_status.kind == StreamStatus::Kind::Connecting ||
                         stream_status.kind == StreamStatus::Kind::Connected;
  if (progress_arrived || updating || streaming || testing_connection || generating_session ||
      waiting_browser_login || scrip_loading || backfill_running->load()) {
    window_->repaint_after(kBusyRepaint);
  }
}

namespace {

constexpr ImGuiWindowFlags kPanelFlags =
    ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
    ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings |
    ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoScrollbar |
    ImGuiWindowFlags_NoScrollWithMouse;

struct PanelRect {
  ImVec2 min;
  ImVec2 max;
  float height() const { return max.y - min.y; }
};

// One edge panel: full width, as tall as its content plus the margins.
// `pos`, `width` in pixels, `margin` in points.
template <class Draw>
PanelRect edge_panel(UiScale px, const char* id, ImVec2 pos, float width, ImVec2 margin,
                     ImU32 fill, ImU32 border, Draw draw) {
  ImGui::SetNextWindowPos(pos);
  // Equal minimum and maximum widths pin the width, while the height may grow freely with the
  // content.
  ImGui::SetNextWindowSizeConstraints(ImVec2(width, 0.0f), ImVec2(width, FLT_MAX));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, px(margin));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, px(1.0f));
  // A larger minimum size from the style would stretch a panel whose content is lower than that.
  ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(1.0f, 1.0f));
  ImGui::PushStyleColor(ImGuiCol_WindowBg, fill);
  ImGui::PushStyleColor(ImGuiCol_Border, border);
  const bool open = ImGui::Begin(id, nullptr, kPanelFlags | ImGuiWindowFlags_AlwaysAutoResize);
  // Begin has already used these values. Popping them before draw() keeps the panel's margins and
  // colours from spreading to windows its content opens; the counts must match the pushes above.
  ImGui::PopStyleColor(2);
  ImGui::PopStyleVar(4);
  if (open) draw();
  // These calls speak of the current window, so they must come before End. Auto-resize works from
  // content measured in the previous frame, so a change in content reaches the returned height a
  // frame late.
  const ImVec2 min = ImGui::GetWindowPos();
  const PanelRect rect{min, ImVec2(min.x + ImGui::GetWindowWidth(), min.y + ImGui::GetWindowHeight())};
  ImGui::End();
  return rect;
}

void draw_selected_tab(FeederApp& app) {
  switch (app.selected_tab) {
    case MainTab::LiveWatchlist: draw_live_watchlist_tab(app); break;
    case MainTab::BrokerSetup:
      // The tab scrolls inside the whole remaining panel, never shrinking to its content.
      if (ImGui::BeginChild("##broker_setup_scroll", ImVec2(0.0f, 0.0f))) {
        draw_broker_setup_tab(app);
      }
      // EndChild is due even when BeginChild returned false.
      ImGui::EndChild();
      break;
    case MainTab::ScripExplorer: draw_scrip_master_tab(app); break;
    case MainTab::AmiBrokerBackfill: draw_amibroker_tab(app); break;
    case MainTab::ActivityLogs: draw_logs_tab(app); break;
  }
}

}  // namespace

// Stacks the panels from measured heights: header, tab bar below it, status bar at the bottom, and
// the central panel in what remains. The heights are kept in `layout`, so the order of the calls
// matters.
void FeederApp::layout_panels() {
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  const ImVec2 origin = viewport->WorkPos;
  const ImVec2 size = viewport->WorkSize;
  const PanelColors colors = panel_colors(*this);
  const bool compact = config.compact_density;
  const UiScale px = ui_scale;

  const PanelRect header =
      edge_panel(px, "##tarvine_header", origin, size.x, ImVec2(18.0f, compact ? 9.0f : 12.0f),
                 colors.surface, colors.border, [this] { draw_header(*this); });
  layout.header_height = header.height();
  layout.header_min_x = header.min.x;
  layout.header_min_y = header.min.y;
  layout.header_max_x = header.max.x;
  layout.header_max_y = header.max.y;
  // Needs the header's measured rectangle, so it follows the header panel.
  paint_accent_strip(*this, header.min.x, header.min.y, header.max.x, header.max.y);

  layout.tab_bar_height =
      edge_panel(px, "##tarvine_tab_bar", ImVec2(origin.x, origin.y + layout.header_height), size.x,
                 ImVec2(18.0f, 8.0f), colors.surface_alt, colors.border,
                 [this] { draw_tab_bar(*this); })
          .height();

  // The status bar stands on the bottom edge with last frame's height (the
  // first frame settles it).
  const float status_y = origin.y + size.y - layout.status_height;
  layout.status_height =
      edge_panel(px, "##tarvine_status_bar", ImVec2(origin.x, status_y), size.x, ImVec2(18.0f, 7.0f),
                 colors.surface, colors.border, [this] { draw_status_bar(*this); })
          .height();

  // With origin 0, a work height of 720 and panels of 64, 40 and 30 pixels, the central panel runs
  // from 104 to 690. The status height used here is the one just measured, not the one that placed
  // the bar.
  const float top = origin.y + layout.header_height + layout.tab_bar_height;
  const float bottom = origin.y + size.y - layout.status_height;
  ImGui::SetNextWindowPos(ImVec2(origin.x, top));
  // In a very low window the edge panels can fill the height or more; the floor of 1 keeps the
  // size positive.
  ImGui::SetNextWindowSize(ImVec2(size.x, std::max(bottom - top, 1.0f)));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, px(18.0f, compact ? 10.0f : 14.0f));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, colors.app_bg);
  const bool central_open = ImGui::Begin("##tarvine_central", nullptr, kPanelFlags);
  ImGui::PopStyleColor();
  ImGui::PopStyleVar(3);
  if (central_open) {
    draw_halo(*this);
    const bool failed =
        update_progress && update_progress->kind == UpdateProgress::Kind::Failed;
    // The update screen takes the place of the tabs, not only during an update but also after a
    // failed one or while a required one is outstanding. The banner is for the remaining case, an
    // optional update that has not been dismissed.
    if (updating || failed || required_update) {
      draw_update_screen(*this);
    } else {
      if (pending_update && pending_update->update_available && !update_dismissed) {
        draw_update_banner(*this);
        ImGui::Dummy(px(0.0f, 8.0f));
      }
      draw_selected_tab(*this);
    }
  }
  ImGui::End();

  if (appearance_open) {
    // The studio edits config in place, so the old look is noted first. Comparing afterwards means
    // the style is rebuilt and the file written only on a change, not on every frame the studio is
    // open.
    const ThemeMode mode = config.theme_mode;
    const AccentColor accent = config.accent_color;
    const bool density = config.compact_density;
    // The pivot (1, 0) places the window by its top right corner: at scale 1.5, 27 pixels from the
    // right edge and 111 below the top.
    ImGui::SetNextWindowPos(ImVec2(origin.x + size.x - px(18.0f), origin.y + px(74.0f)),
                            ImGuiCond_Always, ImVec2(1.0f, 0.0f));
    // The studio's fixed size is its content area; ImGui's size includes the
    // padding and the title bar.
    ImGui::SetNextWindowSize(
        ImVec2(px(310.0f + 32.0f), px(230.0f + 32.0f) + ImGui::GetFrameHeight()));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, px(16.0f, 16.0f));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, px(16.0f));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, px(1.0f));
    ImGui::PushStyleColor(ImGuiCol_WindowBg, colors.surface);
    ImGui::PushStyleColor(ImGuiCol_Border, colors.border_strong);
    // Passing appearance_open gives the window a close button that clears the flag, so the next
    // frame skips this block.
    const bool open = ImGui::Begin("Zentra Appearance Studio", &appearance_open,
                                   ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoResize |
                                       ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings);
    ImGui::PopStyleColor(2);
    ImGui::PopStyleVar(3);
    if (open) draw_appearance_studio(*this);
    ImGui::End();
    if (config.theme_mode != mode || config.accent_color != accent ||
        config.compact_density != density) {
      apply_look(*this);
      (void)save();
    }
  }
}

}  // namespace tarvine
