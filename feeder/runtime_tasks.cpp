/*
 * Turns the window's requests into coroutines on the shared Runtime: each start method spawns its
 * work and returns without waiting for it. Results come back through channels. Where the window
 * must notice a report while asleep, a small forwarding task or a sink passes it on and then asks
 * for a repaint. The broker settings are loaded once, when the starter is made, and handed to the
 * tasks that talk to brokers.
 */
#include "feeder/runtime_tasks.h"

#include <utility>

#include "core/bridge/backfill_task.h"
#include "core/bridge/live_feed_task.h"
#include "core/bridge/master_tasks.h"
#include "core/bridge/plugin_server.h"
#include "core/bridge/rt_push_loop.h"
#include "core/bridge/tick_router.h"
#include "core/brokers/mod/dispatch_settings.h"
#include "core/brokers/mod/connection_test.h"
#include "core/brokers/mod/totp_login.h"
#include "core/brokers/oauth/browser_login.h"
#include "core/updater/download_installer.h"
#include "core/updater/version_check.h"
#include "feeder/broker_setup_tasks.h"

namespace tarvine {

namespace {

// Hands a feed's statuses on tagged with its stop flag, so the window can
// tell a stopped feed's late reports from the running one's.
boost::asio::awaitable<void> forward_statuses(Receiver<StreamStatus> from, StopFlag feed,
                                              Sender<FeedStatus> to, RepaintRequest wake) {
  for (;;) {
    auto next = from.recv();
    std::optional<StreamStatus> status = co_await std::move(next);
    // An empty result means no more statuses will come, which ends this task.
    if (!status) co_return;
    // The flag is copied for each status, as the loop needs it again for the next one.
    to.send(FeedStatus{feed, std::move(*status)});
    // Sent before waking, so the frame that follows finds the status waiting.
    if (wake) wake();
  }
}

// Hands every report on and wakes the window for it.
template <class T>
boost::asio::awaitable<void> forward_waking(Receiver<T> from, Sender<T> to, RepaintRequest wake) {
  for (;;) {
    auto next = from.recv();
    std::optional<T> value = co_await std::move(next);
    if (!value) co_return;
    to.send(std::move(*value));
    // Called without a test, unlike in forward_statuses: waking() starts this task only when there
    // is a repaint request.
    wake();
  }
}

// The download's report as the window keeps it.
UpdateProgress window_progress(DownloadEvent event) {
  // A kind outside the cases below keeps UpdateProgress's default; a new download stage needs a
  // case here.
  UpdateProgress p;
  switch (event.kind) {
    case DownloadEvent::Kind::Downloading: p.kind = UpdateProgress::Kind::Downloading; break;
    case DownloadEvent::Kind::Verifying: p.kind = UpdateProgress::Kind::Verifying; break;
    case DownloadEvent::Kind::Launching: p.kind = UpdateProgress::Kind::Launching; break;
    case DownloadEvent::Kind::Launched: p.kind = UpdateProgress::Kind::Launched; break;
    case DownloadEvent::Kind::Failed: p.kind = UpdateProgress::Kind::Failed; break;
  }
  p.total = event.total;
  p.downloaded = event.downloaded;
  p.message = std::move(event.message);
  p.download_url = std::move(event.download_url);
  return p;
}

// Holds no handles to the tasks it starts, so it cannot wait for them; a live feed and a backfill
// get their stop or running flags from the caller.
class RuntimeTaskStarter final : public TaskStarter {
 public:
  RuntimeTaskStarter(Runtime& runtime, std::optional<std::filesystem::path> data_folder,
                     RepaintRequest wake)
      : runtime_(runtime),
        settings_(feeder_dispatch_settings(std::move(data_folder))),
        wake_(std::move(wake)) {}

  void tick_router(Receiver<LiveTick> ticks, std::shared_ptr<BarStore> store,
                   BroadcastSender<std::string> symbol_updates, RepaintRequest repaint) override {
    // Takes the caller's repaint request rather than wake_, as this is the one method that is
    // given its own.
    runtime_.spawn(tick_router_loop(std::move(ticks), std::move(store), std::move(symbol_updates),
                                    std::move(repaint)));
  }

  void startup_master_check(MasterCheckStart start) override {
    runtime_.spawn(startup_scrip_master_check(runtime_, settings_, std::move(start.credentials),
                                              start.broker, waking(std::move(start.log)),
                                              waking(std::move(start.events))));
  }

  bool version_check(std::string platform_url, Sender<UpdateNotice> notices) override {
    // Captures copies of the sender and the request instead of `this`, so the sink stays valid if
    // the check outlives the starter.
    VersionNoticeSink sink = [notices, wake = wake_](VersionNoticeKind kind, VersionInfo info) {
      // Any kind other than UpdateRequired is reported as an available update.
      notices.send(UpdateNotice{kind == VersionNoticeKind::UpdateRequired
                                    ? UpdateNotice::Kind::UpdateRequired
                                    : UpdateNotice::Kind::UpdateAvailable,
                                std::move(info)});
      if (wake) wake();
    };
    runtime_.spawn(check_for_update(runtime_, std::move(platform_url), std::move(sink)));
    // Says that the check was started, not what it found; the outcome arrives through notices.
    return true;
  }

  void ipc_server(Sender<std::string> log, std::shared_ptr<BarStore> store,
                  BroadcastSender<std::string> symbol_updates, std::uint16_t port) override {
    runtime_.spawn(run_ipc_server(port, waking(std::move(log)), std::move(store),
                                  std::move(symbol_updates)));
  }

  void rt_push_loop(std::string amibroker_path, std::shared_ptr<BarStore> store,
                    std::chrono::milliseconds period) override {
    AmiBrokerHost host = default_amibroker_host();
    (void)amibroker_path;  // the push loop finds the running AmiBroker through COM
    // The namespace is needed: inside this method the plain name finds the member, which hides the
    // free function.
    runtime_.spawn(tarvine::rt_push_loop(runtime_, period, std::move(store), std::move(host)));
  }

  void live_feed(LiveFeedStart start) override {
    // The feed reports plain statuses into this inner channel, and forward_statuses adds the stop
    // flag and wakes the window. That is why the status sender is not wrapped in waking() as the
    // log is.
    auto [status_tx, status_rx] = make_channel<StreamStatus>();
    runtime_.spawn(
        forward_statuses(std::move(status_rx), start.stop, std::move(start.statuses), wake_));
    // start.stop is copied into both tasks, not moved: the feed watches the same flag that marks
    // its statuses.
    runtime_.spawn(live_feed_task(runtime_, settings_, start.broker, std::move(start.credentials),
                                  std::move(start.watchlist), start.stop, std::move(start.ticks),
                                  std::move(status_tx), waking(std::move(start.log))));
  }

  void backfill(BackfillStart start) override {
    // Filled by position, so the order must follow the fields of BackfillInputs. The log and
    // symbol_updates stay in start and are moved out in the call below.
    BackfillInputs inputs{start.broker,
                          std::move(start.credentials),
                          std::move(start.rows),
                          std::move(start.interval),
                          start.days,
                          std::move(start.amibroker_path),
                          std::move(start.store),
                          std::move(start.running),
                          default_amibroker_host()};
    runtime_.spawn(backfill_task(runtime_, settings_, std::move(inputs),
                                 waking(std::move(start.log)), std::move(start.symbol_updates)));
  }

  void scrip_master_download(MasterCheckStart start) override {
    runtime_.spawn(scrip_master_download_task(runtime_, settings_, std::move(start.credentials),
                                              start.broker, waking(std::move(start.log)),
                                              waking(std::move(start.events))));
  }

  void update_download(VersionInfo info, std::string platform_url, std::string amibroker_path,
                       Sender<UpdateProgress> progress) override {
    DownloadSink sink = [progress, wake = wake_](DownloadEvent event) {
      // Converted and sent first, then the window is woken to read it.
      progress.send(window_progress(std::move(event)));
      if (wake) wake();
    };
    runtime_.spawn(update_download_task(runtime_, std::move(info), std::move(platform_url),
                                        std::move(amibroker_path), std::move(sink),
                                        system_updater_env()));
  }

  void broker_action(BrokerActionStart start) override {
    // Replaces the log sender inside start before the whole struct is moved into the task.
    start.log = waking(std::move(start.log));
    runtime_.spawn(broker_setup_task(std::move(start), operations()));
  }

  std::optional<std::string> endpoints_notice() const override { return settings_.endpoints_notice; }

 private:
  // The window sleeps until input: a task's report (a log line, a status, a
  // master event) that did not wake it would wait for the next mouse move.
  template <class T>
  Sender<T> waking(Sender<T> to) {
    // With no repaint request the caller's sender is used directly and no forwarding task is
    // spawned.
    if (!wake_) return to;
    auto [tx, rx] = make_channel<T>();
    runtime_.spawn(forward_waking(std::move(rx), std::move(to), wake_));
    // tx is a structured binding, which a return statement does not move by itself; without
    // std::move it would be copied.
    return std::move(tx);
  }

  BrokerOperations operations() {
    // The operations capture this pointer rather than `this`, so they depend on the Runtime living
    // on, not on the starter.
    Runtime* runtime = &runtime_;
    // Each task keeps its own reference: it may outlive this starter.
    auto endpoints = std::make_shared<const BrokerEndpoints>(settings_.endpoints);
    BrokerOperations ops;
    ops.test_connection = [runtime, endpoints](BrokerCredentials c) {
      return test_broker_connection(*runtime, *endpoints, std::move(c));
    };
    ops.totp_login = [runtime, endpoints](BrokerCredentials c) {
      return totp_session_login(*runtime, *endpoints, std::move(c));
    };
    ops.oauth_login = [runtime, endpoints](BrokerCredentials c) {
      return run_browser_oauth_login(*runtime, *endpoints, std::move(c));
    };
    ops.endpoints_notice = settings_.endpoints_notice;
    return ops;
  }

  // Borrowed: the Runtime must outlive this object and the tasks that were given a reference to
  // it.
  Runtime& runtime_;
  DispatchSettings settings_;
  // May be empty; code that calls it checks first.
  RepaintRequest wake_;
};

}  // namespace

// The folder is copied into the starter, so the caller's value need not live on; the Runtime is
// kept by reference and must.
std::unique_ptr<TaskStarter> make_runtime_task_starter(
    Runtime& runtime, const std::optional<std::filesystem::path>& data_folder,
    RepaintRequest wake) {
  return std::make_unique<RuntimeTaskStarter>(runtime, data_folder, std::move(wake));
}

}  // namespace tarvine
