#pragma once
// The live feed's one entry into the broker code: runs the credentials'
// broker stream until it ends (stop flag: Offline; gave up: Error).

#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "core/brokers/mod/dispatch_settings.h"
#include "core/config/records.h"
#include "core/market/live_tick.h"
#include "core/market/stream_status.h"
#include "core/runtime/channel.h"
#include "core/runtime/stop_flag.h"

namespace tarvine {

// Every stream subscribes only the enabled rows. The dispatcher adds no line
// or status of its own, except for a broker whose stream is not in this
// build: one log line and an Error status naming it.
boost::asio::awaitable<void> run_live_stream(DispatchSettings settings,
                                             BrokerCredentials credentials,
                                             std::vector<WatchlistSymbol> rows, StopFlag stop,
                                             Sender<LiveTick> ticks, Sender<StreamStatus> statuses,
                                             Sender<std::string> log);

std::string live_stream_unsupported_error(BrokerType broker);

}  // namespace tarvine
