#pragma once
// The feeder window's application object: the configuration, the bar store,
// the runtime and the receiving end of every task channel. Only the GUI
// thread touches it; tasks get copies of what they need and report back
// through the channels.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/base/ist.h"
#include "core/base/result.h"
#include "core/bridge/bar_store.h"
#include "core/config/records.h"
#include "core/market/live_tick.h"
#include "core/market/session_update.h"
#include "core/market/stream_status.h"
#include "core/platform/known_folders.h"
#include "core/platform/secret_protector.h"
#include "core/runtime/broadcast.h"
#include "core/runtime/channel.h"
#include "core/runtime/runtime.h"
#include "core/runtime/stop_flag.h"
#include "core/symbols/instrument_record.h"
#include "core/symbols/instrument_search.h"
#include "feeder/task_starter.h"
#include "feeder/theme/ui_scale.h"
#include "feeder/window_host.h"
#include "feeder/window_messages.h"

namespace tarvine {

inline constexpr std::size_t kLogLineLimit = 1000;
inline constexpr std::size_t kLogLinesDropped = 200;
inline constexpr std::uint64_t kNoSearchYet = std::numeric_limits<std::uint64_t>::max();
inline constexpr std::chrono::milliseconds kBusyRepaint{100};

using SteadyTime = std::chrono::steady_clock::time_point;

// The outside world as the application object sees it; tests replace every
// piece (a temp data folder, a fake detection, a fixed clock).
struct AppEnvironment {
  KnownFolders folders;
  std::shared_ptr<const SecretProtector> protector;
  // Whether <folder>/Broker.exe exists (its metadata can be read).
  std::function<bool(const std::string& folder)> broker_exe_exists;
  // The folder of the first detected AmiBroker installation.
  std::function<std::optional<std::string>()> first_detected_install;
  // The version a just-completed update installed (none without an updater).
  std::function<std::optional<std::string>(std::string_view running)> check_completed_update;
  std::function<std::string()> local_time_hms;  // "%H:%M:%S", local time
  std::function<ist::CivilDate()> today;        // India date
  std::function<SteadyTime()> steady_now;
  // Ends the process at once (the update launch); tests record it.
  std::function<void(int code)> exit_process;
  // Whether the OLE import route can run here: it needs the Windows script
  // host, which only a Windows system folder holds.
  bool ole_route_available = false;
};

// The real computer's folders, protector, detection and clocks.
AppEnvironment system_app_environment();

struct AppServices {
  AppEnvironment env;
  // Builds the starter once the runtime exists.
  std::function<std::unique_ptr<TaskStarter>(Runtime&)> make_starter;
  WindowHost* window = nullptr;
  // The tray's command channel and handle; absent without a tray.
  std::optional<Receiver<TrayCommand>> tray_rx;
  std::shared_ptr<TrayShared> tray_shared;
  // "Come forward" requests of a second feeder started for the same user.
  std::optional<Receiver<TrayCommand>> instance_rx;
  // The display's scale when the window opened (1.5 at 150 %).
  float ui_scale = 1.0f;
};

struct TimedText {
  SteadyTime at{};
  std::string text;
};

struct TimedResult {
  SteadyTime at{};
  bool ok = false;
  std::string text;
};

struct ExplorerSearchKey {
  std::string query;
  std::string segment;
  std::uint64_t generation = kNoSearchYet;
  std::string type;
};

// Heights the panels took last frame, so the next frame can place the
// bottom panel and the central area before their content is drawn.
struct PanelLayout {
  float header_height = 0.0f;
  float tab_bar_height = 0.0f;
  float status_height = 0.0f;
  // The header panel's rectangle (the accent strip runs along its top).
  float header_min_x = 0.0f, header_min_y = 0.0f, header_max_x = 0.0f, header_max_y = 0.0f;
};

class FeederApp {
 public:
  // The whole start-up, in its fixed order. Fails only when the runtime
  // cannot be built.
  static Result<std::unique_ptr<FeederApp>> create(AppServices services);

  FeederApp(const FeederApp&) = delete;
  FeederApp& operator=(const FeederApp&) = delete;
  ~FeederApp();

  // One frame: window commands, channel intake, repaint policy, layout.
  // Needs a current ImGui context between NewFrame and Render.
  void update();
  // The window is closing: stop the feed, save the configuration.
  void on_exit();
  // Asks the tray thread to remove its icon and end (the process may exit
  // right after, without running destructors).
  void close_tray();
  // The window moved to a display of another scale: fonts, logo and style
  // are rebuilt for it. Outside a frame; the window uploads the new atlas.
  void rescale(float scale);

  // ---- actions (GUI thread) ----
  void log(std::string message);
  void stop_feed();
  void start_feed();
  void spawn_backfill(std::vector<WatchlistSymbol> rows,
                      std::shared_ptr<std::atomic<bool>> running_flag);
  void start_backfill();
  void start_update(VersionInfo info);
  void load_scrip_master();
  void apply_scrip_master(std::vector<InstrumentRecord> rows);
  void add_to_watchlist(const InstrumentRecord& record, bool continuous);
  // Broker Setup buttons: sets the kind's busy flag and starts its task (the
  // tab saves first for a browser login and clears its feedback texts).
  void start_broker_action(BrokerAction kind, BrokerCredentials credentials);

  // The active broker's stored credentials, or the defaults for it.
  BrokerCredentials active_credentials() const;
  // save_config on the live copy; the error text when it failed.
  Status save();
  bool feed_active() const { return stop_flag != nullptr; }
  // A window hidden on minimize can come back from the tray's icon.
  bool tray_running() const {
    return tray_rx.has_value() && tray_shared && tray_shared->icon_shown.load();
  }
  const AppEnvironment& env() const { return env_; }
  WindowHost* window() const { return window_; }

  // ---- state (the panels read and write these) ----
  std::optional<Receiver<TrayCommand>> tray_rx;
  std::optional<VersionInfo> pending_update;
  StreamStatus stream_status = StreamStatus::offline();
  std::optional<VersionInfo> required_update;
  AppConfig config;
  std::vector<std::string> log_lines;
  std::string last_status = "Ready";
  std::vector<InstrumentRecord> instruments;
  SymbolSearchIndex search_index;
  std::vector<std::string> explorer_segments;
  std::string explorer_query;
  std::string explorer_segment_filter = "ALL";
  std::string explorer_type_filter = "ALL";
  ExplorerSearchKey explorer_search_key;
  std::vector<std::size_t> explorer_results;
  std::string quick_add_query;
  std::vector<std::size_t> quick_add_results;
  std::uint64_t quick_add_cache_generation = kNoSearchYet;
  std::string quick_add_cache_query;
  std::optional<TimedText> add_feedback;
  std::optional<TimedResult> save_feedback;
  std::optional<TimedResult> action_feedback;
  std::optional<UpdateProgress> update_progress;
  std::shared_ptr<Runtime> runtime;
  std::shared_ptr<BarStore> bar_store;

 private:
  // Channels are declared in their creation order; each pair is split into
  // the public ends below.
  std::pair<Sender<LiveTick>, Receiver<LiveTick>> tick_ch_ = make_channel<LiveTick>();
  std::pair<Sender<FeedStatus>, Receiver<FeedStatus>> status_ch_ = make_channel<FeedStatus>();
  std::pair<Sender<std::string>, Receiver<std::string>> log_ch_ = make_channel<std::string>();
  std::pair<Sender<ScripMasterEvent>, Receiver<ScripMasterEvent>> scrip_ch_ =
      make_channel<ScripMasterEvent>();
  std::pair<Sender<SessionUpdate>, Receiver<SessionUpdate>> session_ch_ =
      make_channel<SessionUpdate>();
  std::pair<Sender<BrokerActionResult>, Receiver<BrokerActionResult>> action_ch_ =
      make_channel<BrokerActionResult>();
  std::pair<BroadcastSender<std::string>, BroadcastReceiver<std::string>> symbol_ch_ =
      make_broadcast<std::string>(2048);
  std::pair<Sender<UpdateNotice>, Receiver<UpdateNotice>> update_event_ch_ =
      make_channel<UpdateNotice>();
  std::pair<Sender<UpdateProgress>, Receiver<UpdateProgress>> update_progress_ch_ =
      make_channel<UpdateProgress>();

 public:
  Sender<LiveTick> tick_tx = std::move(tick_ch_.first);
  // Until the tick router takes it at start-up.
  std::optional<Receiver<LiveTick>> tick_rx_for_router{std::move(tick_ch_.second)};
  Sender<FeedStatus> status_tx = std::move(status_ch_.first);
  Receiver<FeedStatus> status_rx = std::move(status_ch_.second);
  Sender<std::string> log_tx = std::move(log_ch_.first);
  Receiver<std::string> log_rx = std::move(log_ch_.second);
  Sender<ScripMasterEvent> scrip_tx = std::move(scrip_ch_.first);
  Receiver<ScripMasterEvent> scrip_rx = std::move(scrip_ch_.second);
  Sender<SessionUpdate> session_tx = std::move(session_ch_.first);
  Receiver<SessionUpdate> session_rx = std::move(session_ch_.second);
  BroadcastSender<std::string> symbol_updates = std::move(symbol_ch_.first);
  std::shared_ptr<std::atomic<bool>> backfill_running = std::make_shared<std::atomic<bool>>(false);
  Sender<BrokerActionResult> action_tx = std::move(action_ch_.first);
  Receiver<BrokerActionResult> action_rx = std::move(action_ch_.second);
  Sender<UpdateNotice> update_event_tx = std::move(update_event_ch_.first);
  Receiver<UpdateNotice> update_event_rx = std::move(update_event_ch_.second);
  std::shared_ptr<std::atomic<bool>> feed_running = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<TrayShared> tray_shared;
  Sender<UpdateProgress> update_progress_tx = std::move(update_progress_ch_.first);
  Receiver<UpdateProgress> update_progress_rx = std::move(update_progress_ch_.second);
  StopFlag stop_flag;
  std::uint64_t instruments_generation = 0;
  std::size_t active_instrument_count = 0;
  bool scrip_loading = false;
  bool show_secrets = false;
  bool appearance_open = false;
  bool testing_connection = false;
  bool generating_session = false;
  bool waiting_browser_login = false;
  bool window_hidden = false;
  bool updating = false;
  bool update_dismissed = false;
  MainTab selected_tab = MainTab::LiveWatchlist;

  std::optional<Receiver<TrayCommand>> instance_rx;
  PanelLayout layout;
  // Pixels per point of the display the window is on; every size the
  // panels and tabs draw is in points times this.
  UiScale ui_scale;

 private:
  explicit FeederApp(AppServices& services);
  void startup(std::unique_ptr<TaskStarter> starter);
  void probe_host_folder();
  void drain_window_commands();
  void drain_channels(bool& progress_arrived);
  void apply_scrip_event(ScripMasterEvent event);
  void apply_session(const SessionUpdate& update);
  void apply_update_notice(UpdateNotice notice);
  void apply_update_progress(UpdateProgress progress);
  void request_busy_repaint(bool progress_arrived);
  void layout_panels();

  AppEnvironment env_;
  WindowHost* window_ = nullptr;
  std::unique_ptr<TaskStarter> starter_;
};

// Copies of the rows whose `enabled` is set, in order.
std::vector<WatchlistSymbol> collect_enabled_watchlist(const std::vector<WatchlistSymbol>& rows);
// Copies of the instruments at the given positions; positions past the end are skipped.
std::vector<InstrumentRecord> collect_explorer_rows(const std::vector<std::size_t>& positions,
                                                    const std::vector<InstrumentRecord>& rows);

// "DhanHQ", "FYERS", ... by broker.
std::string_view broker_display(BrokerType broker);

}  // namespace tarvine
