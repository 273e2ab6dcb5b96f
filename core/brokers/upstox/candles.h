#pragma once
// Upstox historical candles over the V3 REST API.

#include <cstdint>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "core/base/result.h"
#include "core/brokers/upstox/endpoints.h"
#include "core/config/records.h"
#include "core/market/bar.h"
#include "core/runtime/runtime.h"

namespace tarvine {

class HttpClient;

// One authenticated GET; the bars of the reply in reply order, or the
// client's text, or "Upstox HTTP {status}: {message}".
boost::asio::awaitable<Result<std::vector<Bar>>> upstox_get_json(Runtime& runtime,
                                                                 const HttpClient& client,
                                                                 std::string url,
                                                                 std::string token);

// Bars of one row in ascending time: one historical request per window of the
// span (ascending) and, below daily bars, the intraday one, merged by start
// time (intraday wins). A failed window fails the fetch with its text and no
// further request is sent; a failed intraday request counts only when no bar
// came. A 30-second client without proxy. `now` (Unix seconds) ends the span.
boost::asio::awaitable<Result<std::vector<Bar>>> fetch_upstox_candles(
    Runtime& runtime, UpstoxEndpoints endpoints, BrokerCredentials credentials,
    WatchlistSymbol row, std::string interval, std::uint32_t days, std::int64_t now);

}  // namespace tarvine
