#pragma once
// The pure half of Upstox's historical candles: the request URLs of one row,
// what a reply means, and how the two replies are merged.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/base/result.h"
#include "core/config/records.h"
#include "core/market/bar.h"

namespace tarvine {

struct UpstoxCandlePlan {
  // "{base}/historical-candle/{key}/{unit}/{count}/{to}/{from}"
  std::string historical_url;
  // "{base}/historical-candle/intraday/{key}/{unit}/{count}", not for daily bars
  std::optional<std::string> intraday_url;
};

// The span ends today and starts max(days, 1) days before `now` (India dates).
UpstoxCandlePlan plan_upstox_candles(std::string_view v3_base, const WatchlistSymbol& row,
                                     std::string_view interval, std::uint32_t days,
                                     std::int64_t now);

// data.candles rows -> bars in reply order; rows without six items or an
// RFC 3339 time with offset are skipped. Never fails.
std::vector<Bar> parse_upstox_candles(const nlohmann::json& reply);

// One reply: a body that is not JSON, a status outside 2xx or "status":
// "error" fails ("Upstox HTTP {status}: {message}"); else its bars.
Result<std::vector<Bar>> upstox_candle_reply(int http_status, std::string_view body);

// Bars of both requests by start time (the later request wins a tie) and the
// first failure, which counts only when no bar came at all.
class UpstoxCandleMerge {
 public:
  void add(Result<std::vector<Bar>> reply);
  Result<std::vector<Bar>> finish() &&;

 private:
  std::map<std::int64_t, Bar> bars_;
  std::optional<std::string> first_error_;
};

}  // namespace tarvine
