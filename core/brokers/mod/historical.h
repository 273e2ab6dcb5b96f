#pragma once
// The historical candles of one watchlist row, from the credentials' broker.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "core/base/result.h"
#include "core/brokers/mod/dispatch_settings.h"
#include "core/config/records.h"
#include "core/market/bar.h"
#include "core/runtime/runtime.h"

namespace tarvine {

inline constexpr std::string_view kMstockHistoryRefusal =
    "mStock adapter supports live quote streaming; select Dhan, FYERS, Upstox, or AliceBlue for "
    "historical backfill";

// Bars in ascending time, or one error text; writes no log line. `days` 0
// counts as 1; "now" is the settings' clock.
boost::asio::awaitable<Result<std::vector<Bar>>> fetch_historical_candles(
    Runtime& runtime, DispatchSettings settings, BrokerCredentials credentials,
    WatchlistSymbol row, std::string interval, std::uint32_t days);

// The error of a broker whose history request is not part of this build.
std::string history_unsupported_error(BrokerType broker);

}  // namespace tarvine
