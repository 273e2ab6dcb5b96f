#pragma once
// AliceBlue's chart history for one watchlist row: one POST for the whole
// span, one-minute or daily candles, longer bars resampled here.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "core/base/result.h"
#include "core/brokers/aliceblue/endpoints.h"
#include "core/config/records.h"
#include "core/market/bar.h"
#include "core/net/http_client.h"
#include "core/runtime/runtime.h"

namespace tarvine {

inline constexpr int kAliceBlueChartTimeoutSecs = 30;

struct AliceBlueChartPlan {
  HttpRequest request;
  std::string exchange;  // the pair's exchange (without "::index"), for resampling
  int minutes = 1;       // resample to this length when the resolution is "1"
  bool resample = false;
};

// The request for `row` at `now_ms` (Unix milliseconds), or the text of an
// empty token or an unresolvable row. `days` 0 counts as 1.
Result<AliceBlueChartPlan> plan_aliceblue_chart_history(std::string_view api_base,
                                                        const BrokerCredentials& credentials,
                                                        const WatchlistSymbol& row,
                                                        std::string_view interval,
                                                        std::uint32_t days, std::int64_t now_ms);

// The bars of a reply, or its error text.
Result<std::vector<Bar>> read_aliceblue_chart_reply(const AliceBlueChartPlan& plan,
                                                    const HttpResponse& response);

// Current Unix time in milliseconds (system clock).
std::int64_t aliceblue_now_ms();

// Plans, sends on the runtime's blocking pool with a 30-second client without
// a proxy, and reads the reply. Writes no log line.
boost::asio::awaitable<Result<std::vector<Bar>>> aliceblue_fetch_historical(
    Runtime& runtime, AliceBlueEndpoints endpoints, BrokerCredentials credentials,
    WatchlistSymbol row, std::string interval, std::uint32_t days, std::int64_t now_ms);

}  // namespace tarvine
