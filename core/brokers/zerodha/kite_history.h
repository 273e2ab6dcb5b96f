#pragma once
// The pure pieces of Kite's historical candles: interval names and window
// lengths, the date windows of a request span, the request itself and the
// reading of a reply.

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/ist.h"
#include "core/base/result.h"
#include "core/market/bar.h"
#include "core/net/http_client.h"

namespace tarvine {

struct KiteInterval {
  std::string_view name;        // "minute", "5minute", ..., "day"
  std::uint32_t window_days = 60;
  bool operator==(const KiteInterval&) const = default;
};

// From the backfill interval text, ASCII lower-cased, not trimmed.
KiteInterval kite_interval(std::string_view interval_text);

struct KiteTimestamp {
  std::int64_t unix_secs = 0;
  std::int32_t utc_offset_secs = 0;  // as written in the text
  bool operator==(const KiteTimestamp&) const = default;
};

// RFC 3339, else "%Y-%m-%dT%H:%M:%S%z" (offset without colon); else nothing.
std::optional<KiteTimestamp> parse_kite_timestamp(std::string_view text);

// The date `span` (whole days) before `date`; clamped to the calendar's first
// day rather than leaving its range.
ist::CivilDate date_minus_days(const ist::CivilDate& date, std::chrono::seconds span);

struct KiteWindow {
  ist::CivilDate first;
  ist::CivilDate last;
  bool operator==(const KiteWindow&) const = default;
};

// Consecutive windows of at most `window_days` covering `days` dates (0
// counts as 1) that end on `today`.
std::vector<KiteWindow> kite_history_windows(const ist::CivilDate& today, std::uint32_t days,
                                             std::uint32_t window_days);

// "X-Kite-Version" always; "Authorization" "token key:token" when both are given.
HttpHeaders kite_headers(std::string_view api_key, std::string_view access_token);

// GET {api_base}/instruments/historical/{token}/{interval}?from=..&to=..&oi=1
HttpRequest kite_history_request(std::string_view api_base, std::uint32_t token,
                                 std::string_view interval_name, const KiteWindow& window,
                                 std::string_view api_key, std::string_view access_token);

// Adds the reply's candles to `bars` (same second: the later candle wins), or
// fails with "{message} ({status})" when the status is not 2xx or "status"
// is not "success".
Status read_kite_candles(int http_status, std::string_view body,
                         std::map<std::int64_t, Bar>& bars);

}  // namespace tarvine
