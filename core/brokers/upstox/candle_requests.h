#pragma once
// The pure half of Upstox's historical candles: the span cut into windows
// the historical service accepts, the request URLs of one row, what a reply
// means, and how the replies are merged.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/base/ist.h"
#include "core/base/result.h"
#include "core/brokers/upstox/instrument_key.h"
#include "core/config/records.h"
#include "core/market/bar.h"

namespace tarvine {

// The longest span, in calendar months, one historical request may cover:
// one month for 1 to 15 minutes, a quarter for longer minutes and for hours,
// a decade for days; none (nullopt) for weeks and months.
std::optional<int> upstox_window_months(const UpstoxCandleInterval& interval);

// One historical request's dates, both inclusive.
struct UpstoxCandleWindow {
  ist::CivilDate from;
  ist::CivilDate to;
  bool operator==(const UpstoxCandleWindow&) const = default;
};

// More windows than this make the fetch fail before any request: such a span
// reaches back centuries at minute bars.
inline constexpr std::size_t kMaxUpstoxWindows = 120;

// The dates `from` to `to` cut into ascending windows without gaps or
// overlaps, each starting after the day its end falls back by the limit
// (31 March at one month starts on 1 March). Fails beyond kMaxUpstoxWindows.
Result<std::vector<UpstoxCandleWindow>> upstox_candle_windows(const ist::CivilDate& from,
                                                              const ist::CivilDate& to,
                                                              const UpstoxCandleInterval& interval);

struct UpstoxCandlePlan {
  // "{base}/historical-candle/{key}/{unit}/{count}/{to}/{from}", one per window, ascending
  std::vector<std::string> historical_urls;
  // "{base}/historical-candle/intraday/{key}/{unit}/{count}", not for daily bars
  std::optional<std::string> intraday_url;
};

// The span ends today and starts max(days, 1) days before `now` (India dates).
Result<UpstoxCandlePlan> plan_upstox_candles(std::string_view v3_base, const WatchlistSymbol& row,
                                             std::string_view interval, std::uint32_t days,
                                             std::int64_t now);

// data.candles rows -> bars in reply order; rows without six items or an
// RFC 3339 time with offset are skipped. Never fails.
std::vector<Bar> parse_upstox_candles(const nlohmann::json& reply);

// One reply: a body that is not JSON, a status outside 2xx or "status":
// "error" fails ("Upstox HTTP {status}: {message}"); else its bars.
Result<std::vector<Bar>> upstox_candle_reply(int http_status, std::string_view body);

// Bars of every request by start time (the later request wins a tie).
class UpstoxCandleMerge {
 public:
  // A failed window fails the fetch with its text: its bars would be a
  // silent gap. False once a window has failed.
  bool add_window(Result<std::vector<Bar>> reply);
  // Today's bars; their failure counts only when no bar came at all.
  void add_intraday(Result<std::vector<Bar>> reply);
  Result<std::vector<Bar>> finish() &&;

 private:
  std::map<std::int64_t, Bar> bars_;
  std::optional<std::string> window_error_;
  std::optional<std::string> intraday_error_;
};

}  // namespace tarvine
