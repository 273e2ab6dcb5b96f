// The frame update: window commands, every channel's intake rule and the
// repaint policy, with messages pushed into the app's channels.
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include "tests/feeder/harness.h"

namespace tarvine::test {
namespace {

// Pushes messages into the app's channels, runs frames by hand and checks the resulting state,
// log, window calls and saved config. A message has no effect until the next frame(), which takes
// in what is waiting, applies it and asks for another repaint while something is busy. The fake
// window records its calls, and the harness records background launches instead of running them.
// Those records pile up over frames, so tests clear repaint_delays before judging a later frame.
// Start-up leaves two log lines, which is why several tests expect a size of 2 when nothing was
// logged.
InstrumentRecord instrument(std::string token, std::string symbol, std::string exchange,
                            std::string type = "EQUITY") {
  InstrumentRecord r;
  r.broker_type = BrokerType::dhan;
  r.broker_token = std::move(token);
  // Copied here because the ticker below takes the parameter by move; in the other order this
  // would read a moved-from string.
  r.broker_symbol = symbol;
  r.amibroker_symbol = std::move(symbol);
  r.name = r.amibroker_symbol;
  r.exchange = std::move(exchange);
  r.instrument_type = std::move(type);
  r.lot_size = 1;
  return r;
}

// The broker token is left out, so that an installed master list has something to map.
WatchlistSymbol row(std::string ticker, std::string exchange = "NSE") {
  WatchlistSymbol w;
  w.amibroker_symbol = std::move(ticker);
  w.exchange = std::move(exchange);
  w.enabled = true;
  return w;
}

// The window may hide only while a tray icon is there to bring it back. The three set-ups are no
// tray, a working tray and a tray whose icon is not shown.
TEST(FrameWindow, MinimizeHidesOnlyWithATray) {
  {
    Harness h;
    h.start();
    h.window.is_minimized = true;
    h.frames(2);
    EXPECT_FALSE(h.app->window_hidden);
    EXPECT_TRUE(h.window.visibility_calls.empty());
  }
  {
    Harness h;
    h.start(HarnessOptions::tray());
    h.window.is_minimized = true;
    // The second frame sees the same minimized state and must not ask to hide again.
    h.frames(2);
    EXPECT_TRUE(h.app->window_hidden);
    EXPECT_EQ(h.window.visibility_calls, std::vector<bool>{false});  // asked once

    h.tray_tx->send(TrayCommand::Show);
    h.frame();  // still minimized until the restore takes effect
    EXPECT_EQ(h.window.restores, 1);
    EXPECT_EQ(h.window.focuses, 1);
    // Show makes the window visible, but is_minimized is still true in that frame, so the hide
    // rule fires once more: hidden, shown, hidden. The window stays up only after the restore has
    // cleared the minimized state.
    EXPECT_EQ(h.window.visibility_calls, (std::vector<bool>{false, true, false}));
    h.window.is_minimized = false;
    h.frame();
    EXPECT_FALSE(h.app->window_hidden);

    h.tray_tx->send(TrayCommand::Exit);
    h.frame();
    EXPECT_EQ(h.window.closes, 1);
  }
  {
    // A tray whose icon the system refused or lost cannot bring it back.
    Harness h;
    h.start(HarnessOptions::tray());
    // Having a tray is not enough: the shared icon_shown flag is checked as well.
    h.app->tray_shared->icon_shown.store(false);
    h.window.is_minimized = true;
    h.frames(2);
    EXPECT_FALSE(h.app->window_hidden);
    EXPECT_TRUE(h.window.visibility_calls.empty());
    h.app->tray_shared->icon_shown.store(true);  // the taskbar came back
    // No new minimize is needed. The rule looks at the state in each frame, so the window hides as
    // soon as the icon is back.
    h.frame();
    EXPECT_TRUE(h.app->window_hidden);
    EXPECT_EQ(h.window.visibility_calls, std::vector<bool>{false});
  }
}

// A request from a second instance uses the tray's command type but comes through its own channel,
// so it works here without a tray.
TEST(FrameWindow, SecondInstanceRequestBringsTheWindowForward) {
  Harness h;
  auto [tx, rx] = make_channel<TrayCommand>();
  h.start();
  h.app->instance_rx.emplace(std::move(rx));
  tx.send(TrayCommand::Show);
  h.frame();
  EXPECT_EQ(h.window.restores, 1);
  EXPECT_EQ(h.window.focuses, 1);
  EXPECT_EQ(h.window.visibility_calls, std::vector<bool>{true});
}

// A frame takes in all waiting status messages and keeps the last. Each message carries the stop
// flag of the feed that sent it and is dropped once that flag is raised; a null flag is accepted.
TEST(FrameIntake, LastStatusWinsAndStoppedFeedsAreIgnored) {
  Harness h;
  h.write_config(config_with_token());
  h.start();
  h.app->status_tx.send({nullptr, StreamStatus::connecting()});
  h.app->status_tx.send({nullptr, StreamStatus::connected()});
  h.app->status_tx.send({nullptr, StreamStatus::error("x")});
  h.frame();
  EXPECT_EQ(h.app->stream_status, StreamStatus::error("x"));
  EXPECT_TRUE(h.window.repaint_delays.empty());  // Error is not busy

  h.app->start_feed();
  // Both flags are kept, because the messages below have to be labelled as coming from the old and
  // the new feed.
  const StopFlag first = h.app->stop_flag;
  h.app->start_feed();  // restart: the first feed is stopped
  const StopFlag second = h.app->stop_flag;
  ASSERT_EQ(h.starts->feeds.size(), 2u);
  // The first stream's late reports arrive after the second one's Connected.
  h.app->status_tx.send({second, StreamStatus::connected()});
  h.app->status_tx.send({first, StreamStatus::reconnecting("late")});
  h.app->status_tx.send({first, StreamStatus::offline()});
  h.frame();
  // Offline was sent last and would win without the flag check, showing a running feed as stopped.
  EXPECT_EQ(h.app->stream_status, StreamStatus::connected());
}

TEST(FrameIntake, LogLinesAreStampedAndCapped) {
  Harness h;
  h.start();
  for (int i = 0; i < 998; ++i) h.app->log_tx.send("line " + std::to_string(i));
  h.frame();
  EXPECT_EQ(h.app->log_lines.size(), 1000u);
  EXPECT_EQ(h.app->log_lines.back(), stamped("line 997"));
  h.app->log_tx.send("newest");
  h.frame();
  ASSERT_EQ(h.app->log_lines.size(), 801u);
  EXPECT_EQ(h.app->log_lines.back(), stamped("newest"));
  EXPECT_EQ(h.app->log_lines.front(), stamped("line 198"));
  EXPECT_EQ(h.app->last_status, "newest");
}

// Each event names its broker, and only those of the active one, Dhan here, may touch the loading
// flag or the list. Otherwise a late download for a broker the user has left would replace the
// current instruments.
TEST(FrameIntake, MasterEventsOfTheActiveBroker) {
  Harness h;
  AppConfig config = default_app_config();
  // The list below contains RELIANCE but not UNKNOWNCO, which gives the one mapped and one
  // unresolved symbol in the log line.
  config.watchlist = {row("RELIANCE"), row("UNKNOWNCO")};
  h.write_config(config);
  h.start();

  h.app->scrip_tx.send(ScripMasterEvent::started(BrokerType::fyers));
  h.frame();
  EXPECT_FALSE(h.app->scrip_loading);
  h.app->scrip_tx.send(ScripMasterEvent::started(BrokerType::dhan));
  h.frame();
  EXPECT_TRUE(h.app->scrip_loading);
  h.app->scrip_tx.send(ScripMasterEvent::failed(BrokerType::fyers));
  h.frame();
  // The other broker's failure must not end Dhan's loading state.
  EXPECT_TRUE(h.app->scrip_loading);
  EXPECT_FALSE(h.window.repaint_delays.empty());  // busy while loading
  h.app->scrip_tx.send(ScripMasterEvent::failed(BrokerType::dhan));
  h.frame();
  EXPECT_FALSE(h.app->scrip_loading);

  // Another broker's list is dropped without a word.
  h.app->scrip_tx.send(ScripMasterEvent::loaded({instrument("1", "RELIANCE", "NSE")},
                                                BrokerType::upstox));
  h.frame();
  EXPECT_TRUE(h.app->instruments.empty());
  // Only the two start-up lines: the dropped list was not reported.
  EXPECT_EQ(h.app->log_lines.size(), 2u);

  std::vector<InstrumentRecord> rows = {instrument("2885", "RELIANCE", "NSE"),
                                        instrument("1333", "HDFCBANK", "NSE")};
  // Raised by hand, so that the loaded event can be seen to lower it.
  h.app->scrip_loading = true;
  h.app->scrip_tx.send(ScripMasterEvent::loaded(rows, BrokerType::dhan));
  h.frame();
  EXPECT_FALSE(h.app->scrip_loading);
  EXPECT_EQ(h.app->log_lines.back(),
            stamped("Loaded 2 instruments into Scrip Master search. Auto-mapped 1/2 watchlist "
                    "symbols (1 unresolved)."));
  EXPECT_EQ(h.app->config.watchlist[0].broker_token, "2885");
  EXPECT_EQ(h.read_config().watchlist[0].broker_token, "2885");  // saved
  EXPECT_EQ(h.app->instruments, rows);
  // Still the first generation, so the dropped list was not counted.
  EXPECT_EQ(h.app->instruments_generation, 1u);
  EXPECT_EQ(h.app->search_index.size(), 2u);

  // An empty list still reports, saves and resets the searches.
  h.app->explorer_results = {0, 1};
  // These results are positions in the old list and would point past the end of the empty one, so
  // they have to go with it.
  h.app->quick_add_results = {1};
  h.app->scrip_tx.send(ScripMasterEvent::loaded({}, BrokerType::dhan));
  h.frame();
  // RELIANCE still counts as mapped, because the token found earlier is kept when the new list
  // does not contain it.
  EXPECT_EQ(h.app->log_lines.back(),
            stamped("Loaded 0 instruments into Scrip Master search. Auto-mapped 1/2 watchlist "
                    "symbols (1 unresolved)."));
  EXPECT_TRUE(h.app->instruments.empty());
  EXPECT_TRUE(h.app->explorer_results.empty());
  EXPECT_TRUE(h.app->quick_add_results.empty());
  EXPECT_EQ(h.app->explorer_search_key.generation, kNoSearchYet);
  EXPECT_EQ(h.app->quick_add_cache_generation, kNoSearchYet);
}

// A login may renew the token alone. An absent field leaves the stored value as it is, so a
// token-only update cannot wipe the session id and URLs that an earlier login saved.
TEST(FrameIntake, SessionUpdateStoresOnlyTheFieldsPresent) {
  Harness h;
  AppConfig config = default_app_config();
  auto& kotak = config.credentials[BrokerType::kotak];
  kotak.access_token = "old";
  kotak.session_sid = "sid-old";
  kotak.base_url = "https://base-old";
  kotak.feed_url = "wss://feed-old";
  h.write_config(config);
  h.start();

  // Only the token and the broker are set; the other three fields stay absent.
  SessionUpdate bare;
  bare.access_token = "new-token";
  bare.broker = BrokerType::kotak;
  h.app->session_tx.send(bare);
  h.frame();
  const auto& stored = h.app->config.credentials[BrokerType::kotak];
  EXPECT_EQ(stored.access_token, "new-token");
  EXPECT_EQ(stored.session_sid, "sid-old");
  EXPECT_EQ(stored.base_url, "https://base-old");
  EXPECT_EQ(stored.feed_url, "wss://feed-old");
  EXPECT_EQ(h.app->log_lines.back(),
            stamped("Kotak Neo Session credentials updated and saved to config."));
  EXPECT_EQ(h.read_config().credentials[BrokerType::kotak].access_token, "new-token");

  // In order: token, session id, base URL, feed URL and broker.
  SessionUpdate full{"t2", "sid2", "https://base2", "wss://feed2", BrokerType::kotak};
  h.app->session_tx.send(full);
  h.frame();
  const auto& again = h.app->config.credentials[BrokerType::kotak];
  EXPECT_EQ(again.session_sid, "sid2");
  EXPECT_EQ(again.base_url, "https://base2");
  EXPECT_EQ(again.feed_url, "wss://feed2");
  // Compares the whole entry with the file, so a field updated only in memory would show.
  EXPECT_EQ(h.read_config().credentials[BrokerType::kotak], again);
}

// Each action has its own busy flag, raised at the start and lowered by the result whether it
// succeeded or failed. The result also becomes the feedback shown in the window.
TEST(FrameIntake, BrokerSetupResultsClearTheirOwnBusyFlag) {
  struct Case {
    BrokerAction kind;
    bool ok;
  };
  const Case cases[] = {{BrokerAction::ConnectionTest, true},
                        {BrokerAction::TotpSession, false},
                        {BrokerAction::OAuthLogin, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    Harness h;
    h.start();
    h.app->start_broker_action(c.kind, h.app->active_credentials());
    ASSERT_EQ(h.starts->actions.size(), 1u);
    // The order must follow the BrokerAction values, because the loop below compares each position
    // with the action's number.
    bool* flags[] = {&h.app->testing_connection, &h.app->generating_session,
                     &h.app->waiting_browser_login};
    for (int k = 0; k < 3; ++k) EXPECT_EQ(*flags[k], k == static_cast<int>(c.kind));
    h.frame();
    EXPECT_FALSE(h.window.repaint_delays.empty());  // busy: repaint soon
    // Cleared so that the final check sees only the frame that takes in the result.
    h.window.repaint_delays.clear();

    h.app->action_tx.send({c.kind, c.ok, "message"});
    h.frame();
    for (bool* flag : flags) EXPECT_FALSE(*flag);
    ASSERT_TRUE(h.app->action_feedback);
    EXPECT_EQ(h.app->action_feedback->ok, c.ok);
    EXPECT_EQ(h.app->action_feedback->text, "message");
    // The task writes its own outcome to the log channel, so logging the result here would show it
    // twice.
    EXPECT_EQ(h.app->log_lines.size(), 2u);  // nothing logged here
    EXPECT_TRUE(h.window.repaint_delays.empty());
  }
}

VersionInfo version(std::string v) {
  VersionInfo info;
  info.latest_version = std::move(v);
  info.update_available = true;
  return info;
}

// An available update starts at once when no feed runs and is only offered while one does. A
// required update stops the feed and starts regardless.
TEST(FrameIntake, UpdateNotices) {
  {  // no feed, not dismissed: the download starts in this frame
    Harness h;
    h.start();
    h.app->update_event_tx.send({UpdateNotice::Kind::UpdateAvailable, version("1.2.0")});
    h.frame();
    EXPECT_TRUE(h.app->updating);
    EXPECT_EQ(h.app->update_progress, UpdateProgress::preparing());
    ASSERT_EQ(h.starts->updates.size(), 1u);
    EXPECT_EQ(h.app->log_lines.back(),
              stamped("[Update] Downloading Tarvine AmiBroker ZuriZure v1.2.0..."));
    // Already updating: another offer changes nothing.
    h.app->update_event_tx.send({UpdateNotice::Kind::UpdateAvailable, version("1.3.0")});
    h.frame();
    // The first offer stays, so the version shown is the one being downloaded.
    EXPECT_EQ(h.app->pending_update->latest_version, "1.2.0");
    EXPECT_EQ(h.starts->updates.size(), 1u);
  }
  {  // a feed runs: offered, not started
    Harness h;
    h.write_config(config_with_token());
    h.start();
    h.app->start_feed();
    h.app->update_event_tx.send({UpdateNotice::Kind::UpdateAvailable, version("1.2.0")});
    h.frame();
    EXPECT_FALSE(h.app->updating);
    ASSERT_TRUE(h.app->pending_update);
    // Kept for the user to start later, since starting it now would cut off live data.
    EXPECT_EQ(h.app->pending_update->latest_version, "1.2.0");
    EXPECT_TRUE(h.starts->updates.empty());
  }
  {  // required while a feed runs
    Harness h;
    h.write_config(config_with_token());
    h.start();
    h.app->start_feed();
    h.app->update_event_tx.send({UpdateNotice::Kind::UpdateRequired, version("2.0.0")});
    h.frame();
    // The feed is stopped first, then the reason is given, and then the download begins.
    EXPECT_EQ(h.new_lines(),
              (std::vector<std::string>{
                  stamped("Stopping live market data stream..."),
                  stamped("[Update] Version v2.0.0 is required (current v1.1.1). Auto-updating..."),
                  stamped("[Update] Downloading Tarvine AmiBroker ZuriZure v2.0.0...")}));
    EXPECT_TRUE(h.app->required_update);
    EXPECT_FALSE(h.app->stop_flag);
    // The update-required state refuses feeds and backfills.
    h.app->start_feed();
    h.app->start_backfill();
    // The count is still the feed from before the notice. The config has a token, so it is the
    // required update that turns the new start away.
    EXPECT_EQ(h.starts->feeds.size(), 1u);
    EXPECT_TRUE(h.starts->backfills.empty());
  }
}

// Follows an update through a progress report, a failure and a launched installer. Failure ends
// the updating state but keeps the progress, so that the window can still show it.
TEST(FrameIntake, UpdateProgress) {
  Harness h;
  h.write_config(config_with_token());
  h.start();
  h.app->update_event_tx.send({UpdateNotice::Kind::UpdateAvailable, version("1.2.0")});
  h.frame();
  h.window.repaint_delays.clear();

  UpdateProgress downloading;
  downloading.kind = UpdateProgress::Kind::Downloading;
  downloading.total = 100;
  downloading.downloaded = 40;
  h.app->update_progress_tx.send(downloading);
  h.frame();
  EXPECT_EQ(h.app->update_progress, downloading);
  EXPECT_FALSE(h.window.repaint_delays.empty());

  h.app->update_progress_tx.send(UpdateProgress::failed("Checksum mismatch", "https://x/setup"));
  h.frame();
  EXPECT_FALSE(h.app->updating);
  EXPECT_EQ(h.app->log_lines.back(), stamped("[Update] Checksum mismatch"));
  EXPECT_EQ(h.app->update_progress->kind, UpdateProgress::Kind::Failed);
  // A progress message asks for the next repaint even when nothing else is busy.
  h.window.repaint_delays.clear();
  h.app->update_progress_tx.send(UpdateProgress::failed("again", ""));
  h.frame();
  EXPECT_FALSE(h.window.repaint_delays.empty());

  // A feed may start again after the failed update, which gives the launch below something to
  // stop.
  h.app->start_feed();
  // Changed in memory only, so finding 42 in the file proves that the launch saved the config
  // before exiting.
  h.app->config.default_backfill_days = 42;
  UpdateProgress launched;
  launched.kind = UpdateProgress::Kind::Launched;
  h.app->update_progress_tx.send(launched);
  h.frame();
  // The harness records the exit code instead of ending the process, so the checks can go on.
  EXPECT_EQ(h.exits, std::vector<int>{0});
  EXPECT_FALSE(h.app->stop_flag);
  EXPECT_EQ(h.read_config().default_backfill_days, 42u);
}

// Each case changes one thing in an otherwise idle app, so the repaint can be traced to that state
// alone. Among the stream states only connecting and connected count as busy; reconnecting,
// standby and error do not.
TEST(FrameRepaint, BusyStatesAskForARepaintIn100ms) {
  struct Case {
    const char* name;
    std::function<void(FeederApp&)> set;
    bool busy;
  };
  const Case cases[] = {
      {"idle", [](FeederApp&) {}, false},
      {"connecting", [](FeederApp& a) { a.stream_status = StreamStatus::connecting(); }, true},
      {"connected", [](FeederApp& a) { a.stream_status = StreamStatus::connected(); }, true},
      {"reconnecting", [](FeederApp& a) { a.stream_status = StreamStatus::reconnecting("r"); },
       false},
      {"standby", [](FeederApp& a) { a.stream_status = StreamStatus::standby("s"); }, false},
      {"error", [](FeederApp& a) { a.stream_status = StreamStatus::error("e"); }, false},
      {"updating", [](FeederApp& a) { a.updating = true; }, true},
      {"testing", [](FeederApp& a) { a.testing_connection = true; }, true},
      {"generating", [](FeederApp& a) { a.generating_session = true; }, true},
      {"browser", [](FeederApp& a) { a.waiting_browser_login = true; }, true},
      {"master", [](FeederApp& a) { a.scrip_loading = true; }, true},
      {"backfill", [](FeederApp& a) { a.backfill_running->store(true); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    h.start();
    c.set(*h.app);
    h.frame();
    if (c.busy) {
      // Exactly one request per frame, even though the frame checks several busy states.
      EXPECT_EQ(h.window.repaint_delays, std::vector<std::chrono::milliseconds>{kBusyRepaint});
    } else {
      EXPECT_TRUE(h.window.repaint_delays.empty());
    }
  }
}

TEST(FrameLayout, PanelsStackAndTheStudioOpens) {
  Harness h;
  h.start();
  // Two frames, since ImGui sizes fitted content from what the frame before measured.
  h.frames(2);
  const PanelLayout& l = h.app->layout;
  EXPECT_GT(l.header_height, 24.0f);   // at least the 12-point margins
  EXPECT_GT(l.tab_bar_height, 16.0f);  // at least the 8-point margins
  EXPECT_GT(l.status_height, 14.0f);
  EXPECT_FLOAT_EQ(l.header_min_y, 0.0f);
  // The header spans the harness display, which is 1280 wide.
  EXPECT_FLOAT_EQ(l.header_max_x, 1280.0f);
  for (MainTab tab : kAllMainTabs) {
    h.app->selected_tab = tab;
    h.frames(2);  // every tab draws without a window
  }
  h.app->appearance_open = true;
  h.frames(2);
  EXPECT_TRUE(h.app->appearance_open);
  // Drawing the tabs and the studio must not log anything beyond the two start-up lines.
  EXPECT_EQ(h.app->log_lines.size(), 2u);
}

// Clicks the real close button with simulated mouse input and checks that the studio closes
// without writing the config.
TEST(FrameLayout, StudioCloseButtonClearsTheFlagWithoutSaving) {
  Harness h;
  h.write_config(default_app_config());
  // Set an hour back, so that a save would clearly move the time. With a fresh time, a quick
  // rewrite could fall within the file system's time resolution and go unnoticed.
  const auto marker = std::filesystem::last_write_time(h.config_file()) - std::chrono::hours(1);
  std::filesystem::last_write_time(h.config_file(), marker);
  h.start();
  h.app->appearance_open = true;
  h.frames(2);
  ImGuiWindow* studio = ImGui::FindWindowByName("Zentra Appearance Studio");
  ASSERT_NE(studio, nullptr);
  // Anchored 18 points left of and 74 below the top-right corner; the fixed
  // 310 x 230 is its content area, inside 16-point margins and the title bar.
  const float width = 310.0f + 32.0f;
  // 1280 - 18 - 342 puts the left edge at 920.
  EXPECT_FLOAT_EQ(studio->Pos.x, 1280.0f - 18.0f - width);
  EXPECT_FLOAT_EQ(studio->Pos.y, 74.0f);
  EXPECT_FLOAT_EQ(studio->Size.x, width);
  EXPECT_NEAR(studio->Size.y, 230.0f + 32.0f + ImGui::GetFrameHeight(), 1.0f);  // ImGui floors sizes

  // The title bar's close button sits at its right end.
  const ImRect bar = studio->TitleBarRect();
  const ImGuiStyle& style = ImGui::GetStyle();
  const float size = ImGui::GetFontSize();
  ImGuiIO& io = ImGui::GetIO();
  // ImGui draws the button as a square of the font size, inset by the frame padding, so its centre
  // is half a font size further in.
  io.MousePos = ImVec2(bar.Max.x - style.FramePadding.x - size * 0.5f,
                       bar.Min.y + bar.GetHeight() * 0.5f);
  // Hover, press and release each get their own frame, because ImGui compares the mouse state
  // between frames and takes the click on release.
  h.frame();
  io.MouseDown[0] = true;
  h.frame();
  io.MouseDown[0] = false;
  h.frame();
  EXPECT_FALSE(h.app->appearance_open);
  // One more frame, so that a save made after closing would also be caught.
  h.frame();
  EXPECT_EQ(std::filesystem::last_write_time(h.config_file()), marker);
}

}  // namespace
}  // namespace tarvine::test
