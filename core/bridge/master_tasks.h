#pragma once
// The window's two instrument-master tasks: the start-up check, which shows
// the cached list at once (and replaces a cut-short Upstox cache), and the
// user's download. Both report on the master channel and the log channel.

#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "core/brokers/mod/dispatch_settings.h"
#include "core/config/records.h"
#include "core/runtime/channel.h"
#include "core/runtime/runtime.h"
#include "core/symbols/instrument_record.h"

namespace tarvine {

struct ScripMasterEvent {
  enum class Kind { Started, Loaded, Failed };
  Kind kind = Kind::Started;
  BrokerType broker = BrokerType::dhan;
  std::vector<InstrumentRecord> rows;  // Loaded: the whole normalised list

  static ScripMasterEvent started(BrokerType b) { return {Kind::Started, b, {}}; }
  static ScripMasterEvent loaded(std::vector<InstrumentRecord> r, BrokerType b) {
    return {Kind::Loaded, b, std::move(r)};
  }
  static ScripMasterEvent failed(BrokerType b) { return {Kind::Failed, b, {}}; }
  bool operator==(const ScripMasterEvent&) const = default;
};

// "Downloading Scrip Master for {}...", then Loaded, or the error line and Failed.
boost::asio::awaitable<void> scrip_master_download_task(Runtime& runtime, DispatchSettings settings,
                                                        BrokerCredentials credentials,
                                                        BrokerType broker, Sender<std::string> log,
                                                        Sender<ScripMasterEvent> events);

// The cached list (whatever its date) as Loaded; silent without a cache or
// with an empty one; an Upstox cache of 20 rows or fewer is downloaded anew.
boost::asio::awaitable<void> startup_scrip_master_check(Runtime& runtime, DispatchSettings settings,
                                                        BrokerCredentials credentials,
                                                        BrokerType broker, Sender<std::string> log,
                                                        Sender<ScripMasterEvent> events);

}  // namespace tarvine
