#pragma once
// Kite REST requests of the backfill and the master download: historical
// candles in paced date windows, and the instruments dump.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "core/base/result.h"
#include "core/config/records.h"
#include "core/market/bar.h"
#include "core/net/http_client.h"
#include "core/runtime/runtime.h"
#include "core/symbols/instrument_record.h"

namespace tarvine {

inline constexpr std::chrono::milliseconds kKiteWindowPause{350};
inline constexpr int kKiteHistoryTimeoutSecs = 25;
inline constexpr int kKiteInstrumentsTimeoutSecs = 60;

struct KiteRestIo {
  std::string api_base = "https://api.kite.trade";
  // The broker's client with this total time-out (build_broker_http_client:
  // it applies the credentials' proxy_url).
  std::function<Result<HttpClient>(int timeout_secs)> make_client;
  // The pause between two history windows.
  std::function<boost::asio::awaitable<void>(std::chrono::milliseconds)> sleep;
  std::function<std::int64_t()> now;  // Unix seconds; "today" is its India date
};

// A steady-timer sleep and the system clock around the given base and client factory.
KiteRestIo kite_rest_io(std::string api_base,
                        std::function<Result<HttpClient>(int timeout_secs)> make_client);

// Bars of one row in ascending time over `days` dates (0 counts as 1) ending
// today, or the first failure's text; the bars of earlier windows are then dropped.
boost::asio::awaitable<Result<std::vector<Bar>>> kite_fetch_historical(
    Runtime& runtime, KiteRestIo io, BrokerCredentials credentials, WatchlistSymbol row,
    std::string interval, std::uint32_t days);

// The instruments dump parsed (on the blocking pool) and normalised; an
// empty result is the error "Zerodha instruments master returned 0 parsed rows".
boost::asio::awaitable<Result<std::vector<InstrumentRecord>>> kite_download_instruments(
    Runtime& runtime, KiteRestIo io, BrokerCredentials credentials, std::size_t max_rows);

}  // namespace tarvine
