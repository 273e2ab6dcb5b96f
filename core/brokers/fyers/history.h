#pragma once
// FYERS historical candles: one history request for the whole span.

#include <cstdint>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "core/base/result.h"
#include "core/brokers/fyers/endpoints.h"
#include "core/config/records.h"
#include "core/market/bar.h"
#include "core/runtime/runtime.h"

namespace tarvine {

class HttpClient;

// Blocking: resolves the row's ticker, sends the request with `client` and
// reads the reply. `now` is the Unix time the span ends at.
Result<std::vector<Bar>> fyers_fetch_historical_with(const HttpClient& client,
                                                     std::string_view data_base,
                                                     const BrokerCredentials& credentials,
                                                     const WatchlistSymbol& row,
                                                     std::string_view interval,
                                                     std::uint32_t days, std::int64_t now);

// The same on the runtime's blocking pool with its own 30-second client
// without a proxy (the credentials' proxy_url is not used).
boost::asio::awaitable<Result<std::vector<Bar>>> fyers_fetch_historical(
    Runtime& runtime, FyersEndpoints endpoints, BrokerCredentials credentials, WatchlistSymbol row,
    std::string interval, std::uint32_t days, std::int64_t now);

}  // namespace tarvine
