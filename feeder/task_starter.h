#pragma once
// Every task the window starts goes through this interface, so the window's
// logic can be driven frame by frame in tests with the starts recorded, and
// the real program spawns them on the runtime (runtime_tasks.h).

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/bridge/bar_store.h"
#include "core/bridge/master_tasks.h"
#include "core/config/records.h"
#include "core/market/live_tick.h"
#include "core/market/session_update.h"
#include "core/market/stream_status.h"
#include "core/runtime/broadcast.h"
#include "core/runtime/channel.h"
#include "core/runtime/stop_flag.h"
#include "core/symbols/instrument_record.h"
#include "feeder/window_messages.h"

namespace tarvine {

// A stream status together with the stop flag of the feed that reported it:
// the window drops statuses of a feed it has already stopped, so a late
// Offline of the old stream cannot cover the new one.
struct FeedStatus {
  StopFlag feed;  // empty: not tied to a feed (always applied)
  StreamStatus status;
};

using RepaintRequest = std::function<void()>;  // callable from any thread

struct LiveFeedStart {
  BrokerCredentials credentials;
  std::vector<WatchlistSymbol> watchlist;
  Sender<std::string> log;
  StopFlag stop;
  Sender<LiveTick> ticks;
  Sender<FeedStatus> statuses;
  BrokerType broker = BrokerType::dhan;
};

struct BackfillStart {
  BrokerCredentials credentials;
  std::string interval;
  std::string amibroker_path;
  std::vector<WatchlistSymbol> rows;
  Sender<std::string> log;
  std::shared_ptr<BarStore> store;
  BroadcastSender<std::string> symbol_updates;
  std::shared_ptr<std::atomic<bool>> running;  // cleared at the end; may be empty
  std::uint32_t days = 0;
  BrokerType broker = BrokerType::dhan;
};

struct MasterCheckStart {
  BrokerCredentials credentials;
  BrokerType broker = BrokerType::dhan;
  Sender<ScripMasterEvent> events;
  Sender<std::string> log;
};

struct BrokerActionStart {
  BrokerAction kind = BrokerAction::ConnectionTest;
  BrokerCredentials credentials;
  Sender<std::string> log;
  Sender<SessionUpdate> sessions;
  Sender<BrokerActionResult> results;
  RepaintRequest repaint;
};

class TaskStarter {
 public:
  virtual ~TaskStarter() = default;

  virtual void tick_router(Receiver<LiveTick> ticks, std::shared_ptr<BarStore> store,
                           BroadcastSender<std::string> symbol_updates, RepaintRequest repaint) = 0;
  virtual void startup_master_check(MasterCheckStart start) = 0;
  // False when this build has no version check (nothing was started).
  virtual bool version_check(std::string platform_url, Sender<UpdateNotice> notices) = 0;
  virtual void ipc_server(Sender<std::string> log, std::shared_ptr<BarStore> store,
                          BroadcastSender<std::string> symbol_updates, std::uint16_t port) = 0;
  virtual void rt_push_loop(std::string amibroker_path, std::shared_ptr<BarStore> store,
                            std::chrono::milliseconds period) = 0;

  virtual void live_feed(LiveFeedStart start) = 0;
  virtual void backfill(BackfillStart start) = 0;
  virtual void scrip_master_download(MasterCheckStart start) = 0;
  virtual void update_download(VersionInfo info, std::string platform_url,
                               std::string amibroker_path, Sender<UpdateProgress> progress) = 0;
  virtual void broker_action(BrokerActionStart start) = 0;

  // The line saying that endpoints.json moved broker hosts; none by default.
  virtual std::optional<std::string> endpoints_notice() const { return std::nullopt; }
};

}  // namespace tarvine
