// g++ 12 misreads the destruction of values held in coroutine frames as a free of a
// non-heap pointer (a known false positive).
#pragma GCC diagnostic ignored "-Wfree-nonheap-object"
#include "core/bridge/master_tasks.h"

#include <fmt/format.h>

#include "core/brokers/mod/broker_display_name.h"
#include "core/brokers/mod/master_download.h"
#include "core/brokers/mod/master_rules.h"
#include "core/symbols/master_cache.h"

namespace tarvine {
namespace {

// Shared by both tasks. The log and event channels come by reference, so the caller must keep them
// alive until this finishes; both callers do so by awaiting it at once.
boost::asio::awaitable<void> download_and_report(Runtime& runtime, DispatchSettings settings,
                                                 BrokerCredentials credentials, BrokerType broker,
                                                 const Sender<std::string>& log,
                                                 const Sender<ScripMasterEvent>& events) {
  credentials.broker_type = broker;  // the events and the cache must name the same broker
  auto rows = co_await download_scrip_master(runtime, std::move(settings), std::move(credentials), 0);
  // A download that returns gives exactly one closing event, Loaded or Failed. The error text goes
  // only to the log, since the Failed event carries just the broker.
  if (rows) {
    events.send(ScripMasterEvent::loaded(std::move(rows).value(), broker));
  } else {
    log.send(fmt::format("Scrip Master download error: {}", rows.error()));
    events.send(ScripMasterEvent::failed(broker));
  }
}

}  // namespace

// Sends no Started event, unlike the start-up check: the event channel first hears of this
// download when it has ended.
boost::asio::awaitable<void> scrip_master_download_task(Runtime& runtime, DispatchSettings settings,
                                                        BrokerCredentials credentials,
                                                        BrokerType broker, Sender<std::string> log,
                                                        Sender<ScripMasterEvent> events) {
  log.send(fmt::format("Downloading Scrip Master for {}...", broker_display_name(broker)));
  co_await download_and_report(runtime, std::move(settings), std::move(credentials), broker, log,
                               events);
}

// Ends in one of three ways: silently, with the cached list as Loaded, or, for Upstox alone, with
// a fresh download in place of a short cache.
boost::asio::awaitable<void> startup_scrip_master_check(Runtime& runtime, DispatchSettings settings,
                                                        BrokerCredentials credentials,
                                                        BrokerType broker, Sender<std::string> log,
                                                        Sender<ScripMasterEvent> events) {
  if (!settings.data_folder) co_return;
  // The closure owns copies of the broker and folder, so the worker does not reach into settings,
  // which must stay whole for a possible download.
  auto load = [broker, folder = *settings.data_folder] { return load_master_cache(broker, folder); };
  std::optional<std::vector<InstrumentRecord>> cached;
  // The guard covers the cache read only; an exception from the download further down is not
  // caught here.
  try {
    cached = co_await runtime.run_blocking(std::move(load));
  } catch (const std::exception&) {
    co_return;  // a cache read that did not complete is not reported
  }
  if (!cached) co_return;
  // For other brokers a cache with even one row is shown, and an empty one ends the check without
  // an event. An empty Upstox list skips this branch and goes on to the size check.
  if (broker != BrokerType::upstox) {
    if (!cached->empty()) events.send(ScripMasterEvent::loaded(std::move(*cached), broker));
    co_return;
  }
  if (is_usable_master_cache(broker, cached->size())) {
    events.send(ScripMasterEvent::loaded(std::move(*cached), broker));
    co_return;
  }
  // Frees the short list now; otherwise the coroutine's frame would hold it for the whole
  // download.
  cached.reset();
  // Sent before the download is awaited, so the receiver sees Started first and then the Loaded or
  // Failed that download_and_report sends.
  events.send(ScripMasterEvent::started(broker));
  log.send("Incomplete Upstox Scrip Master cache detected; downloading full master...");
  co_await download_and_report(runtime, std::move(settings), std::move(credentials), broker, log,
                               events);
}

}  // namespace tarvine
