#pragma once
// The pure half of DhanHQ's historical candles: which endpoint, which bodies
// over which windows, and what each reply means. The fetch itself only sends.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/result.h"
#include "core/brokers/dhan/instrument.h"
#include "core/config/records.h"
#include "core/market/bar.h"

namespace tarvine {

// Longest span of one intraday request: 85 days.
inline constexpr std::int64_t kDhanIntradayWindowSecs = 85 * 86'400;

// "d", "1d", "day", "daily" (trimmed, any case).
bool dhan_is_daily_interval(std::string_view interval);
// "1", "5", "15", "25" or "60".
std::string_view dhan_intraday_interval(std::string_view interval);

// Underlyings whose derivatives DhanHQ calls index derivatives.
bool dhan_is_index_underlying(std::string_view amibroker_symbol);

struct DhanInstrumentType {
  std::string_view instrument;  // "INDEX", "EQUITY", "FUTIDX", ...
  bool oi = false;
  bool operator==(const DhanInstrumentType&) const = default;
};
DhanInstrumentType dhan_instrument_type(std::string_view exchange_segment,
                                        std::string_view row_instrument_type,
                                        bool index_underlying);

struct DhanWindow {
  std::int64_t from = 0;
  std::int64_t to = 0;
  bool operator==(const DhanWindow&) const = default;
};
// Consecutive windows of at most 85 days from `from` to `now`, each starting one
// second after the previous one ended.
std::vector<DhanWindow> dhan_intraday_windows(std::int64_t from, std::int64_t now);

std::string dhan_daily_request_body(const DhanInstrument& instrument, DhanInstrumentType type,
                                    std::int64_t from, std::int64_t now);
std::string dhan_intraday_request_body(const DhanInstrument& instrument, DhanInstrumentType type,
                                       std::string_view interval, DhanWindow window);

struct DhanHistoricalRequest {
  std::string path;  // "/charts/historical" or "/charts/intraday", after the REST base
  std::string body;
};

struct DhanHistoricalPlan {
  DhanInstrument instrument;
  DhanInstrumentType type;
  std::string amibroker_symbol;
  bool daily = false;
  std::vector<DhanHistoricalRequest> requests;  // sent one after another
};

// "Could not resolve Dhan (exchange_segment, security_id) for '{broker_token}'"
std::string dhan_unresolved_instrument_error(const WatchlistSymbol& row);

// Everything the fetch sends, decided from the row, interval, days (0 = 1) and now.
Result<DhanHistoricalPlan> plan_dhan_historical(const WatchlistSymbol& row,
                                                std::string_view interval, std::uint32_t days,
                                                std::int64_t now);

// Takes the replies of a plan's requests in order and merges their bars.
class DhanCandleCollector {
 public:
  explicit DhanCandleCollector(const DhanHistoricalPlan& plan) : plan_(plan) {}
  // An error ends the fetch with that text.
  Status add_reply(int http_status, std::string_view body);
  // Daily: reply order. Intraday: one bar per time, the last one read, ascending.
  std::vector<Bar> take_bars();

 private:
  const DhanHistoricalPlan& plan_;
  std::vector<Bar> bars_;
};

}  // namespace tarvine
