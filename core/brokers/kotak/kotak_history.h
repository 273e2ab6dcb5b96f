#pragma once
// Kotak Neo's historical candles: the span cut into date windows by the
// interval, one GET per window, bars merged by time.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "core/base/ist.h"
#include "core/base/result.h"
#include "core/brokers/kotak/kotak_rest.h"
#include "core/config/records.h"
#include "core/market/bar.h"
#include "core/net/http_client.h"
#include "core/runtime/runtime.h"

namespace tarvine {

inline constexpr int kKotakHistoryTimeoutSecs = 20;
inline constexpr std::uint32_t kKotakHistoryMaxDays = 730;
inline constexpr std::string_view kKotakHistoryMissingSession =
    "Kotak Consumer Key and session Base URL are required for historical backfill (run TOTP "
    "Login first)";

// "nse_cm|Nifty 50" and the other named indices, else "{segment}|{token}".
std::string kotak_neosymbol(std::string_view segment, std::string_view token);

struct KotakHistoryWindow {
  ist::CivilDate from;
  ist::CivilDate to;
  bool operator==(const KotakHistoryWindow&) const = default;
};
// Windows of `days_per_request` from today - min(max(days, 1), 730) to today.
std::vector<KotakHistoryWindow> kotak_history_windows(const ist::CivilDate& today,
                                                      std::uint32_t days,
                                                      std::uint32_t days_per_request);

// GET {base}/market-data/1.0/historical/details?neosymbol=&fromdate=&todate=&interval=
HttpRequest kotak_history_request(std::string_view base_url, std::string_view consumer_key,
                                  std::string_view neosymbol, const KotakHistoryWindow& window,
                                  std::string_view interval);

// The candle time of a row's first item: epoch seconds or milliseconds, as a
// number or digits, else a date-time text; nothing when unreadable or below 1.
std::optional<std::int64_t> kotak_candle_time(const nlohmann::json& item);

// Adds the candle rows of one 2xx JSON body to `bars` (a later row of the
// same time replaces the earlier one); any other reply adds nothing.
void read_kotak_candles(const HttpResponse& response, std::map<std::int64_t, Bar>& bars);

// The whole request on the calling thread (blocking), with `now` as today's clock.
Result<std::vector<Bar>> fetch_kotak_history_blocking(const BrokerCredentials& credentials,
                                                      const WatchlistSymbol& row,
                                                      std::string_view interval, std::uint32_t days,
                                                      std::int64_t now,
                                                      const KotakNetOptions& net = {});

// The same on the runtime's blocking pool.
boost::asio::awaitable<Result<std::vector<Bar>>> fetch_kotak_history(
    Runtime& runtime, BrokerCredentials credentials, WatchlistSymbol row, std::string interval,
    std::uint32_t days, std::int64_t now, KotakNetOptions net = {});

}  // namespace tarvine
