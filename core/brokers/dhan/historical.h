#pragma once
// DhanHQ historical candles over the REST charts API.

#include <cstdint>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "core/base/result.h"
#include "core/brokers/dhan/endpoints.h"
#include "core/config/records.h"
#include "core/market/bar.h"
#include "core/runtime/runtime.h"

namespace tarvine {

class HttpClient;

// Blocking: sends the plan's requests one after another with `client`.
// `now` is the Unix time the span ends at.
Result<std::vector<Bar>> dhan_fetch_historical_with(const HttpClient& client,
                                                    const std::string& rest_base,
                                                    const BrokerCredentials& credentials,
                                                    const WatchlistSymbol& row,
                                                    std::string_view interval,
                                                    std::uint32_t days, std::int64_t now);

// Bars of one row in ascending time, or the error text; runs the requests on
// the runtime's blocking pool with a 30-second client and no proxy.
boost::asio::awaitable<Result<std::vector<Bar>>> dhan_fetch_historical(
    Runtime& runtime, DhanEndpoints endpoints, BrokerCredentials credentials, WatchlistSymbol row,
    std::string interval, std::uint32_t days);

}  // namespace tarvine
