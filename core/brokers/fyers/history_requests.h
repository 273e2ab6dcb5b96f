#pragma once
// The pure half of the FYERS history request: resolution, the request
// itself and the reading of the reply.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/result.h"
#include "core/config/records.h"
#include "core/market/bar.h"
#include "core/net/http_client.h"

namespace tarvine {

// Trimmed, lower-cased interval -> "1", "5", "15", "30", "60" or "D";
// anything unknown asks for one-minute candles.
std::string fyers_history_resolution(std::string_view interval);

// GET "{data_base}/history?symbol=..&resolution=..&date_format=1&range_from=..
// &range_to=..&cont_flag=1" with the Authorization header. The span runs
// from `now` - days x 86400 s (days 0 counts as 1) to `now`, as India dates.
HttpRequest fyers_history_request(std::string_view data_base, const BrokerCredentials& credentials,
                                  std::string_view ticker, std::string_view interval,
                                  std::uint32_t days, std::int64_t now);

// The reply body (any HTTP status: the JSON decides) -> bars in ascending
// time, reply order kept among equal times. Not JSON: the JSON reader's
// text; "s" not "ok": "FYERS history error for {ticker}: {message}".
// `now` dates a candle whose time lies beyond the calendar.
Result<std::vector<Bar>> parse_fyers_history_reply(std::string_view ticker, std::string_view body,
                                                   std::int64_t now);

}  // namespace tarvine
