#pragma once
// One run of the live feed: the broker's master (cached or downloaded), the
// watchlist mapped onto it, then the broker's stream until it ends.

#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "core/base/ist.h"
#include "core/brokers/mod/dispatch_settings.h"
#include "core/config/records.h"
#include "core/market/live_tick.h"
#include "core/market/stream_status.h"
#include "core/runtime/channel.h"
#include "core/runtime/runtime.h"
#include "core/runtime/stop_flag.h"
#include "core/symbols/watchlist_mapping.h"

namespace tarvine {

boost::asio::awaitable<void> live_feed_task(Runtime& runtime, DispatchSettings settings,
                                            BrokerType broker, BrokerCredentials credentials,
                                            std::vector<WatchlistSymbol> watchlist, StopFlag stop,
                                            Sender<LiveTick> ticks, Sender<StreamStatus> statuses,
                                            Sender<std::string> log);

// The "[SymbolMap] " lines of the live feed's mapping.
std::vector<std::string> live_feed_mapping_lines(BrokerType broker, std::size_t rows,
                                                 const SymbolMapReport& report);
std::string live_feed_master_error_line(BrokerType broker, std::string_view error);

}  // namespace tarvine
