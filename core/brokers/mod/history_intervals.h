#pragma once
// The backfill's interval vocabulary as each broker reads it, and the span
// of days a backfill asks for. Pure.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/ist.h"
#include "core/base/result.h"
#include "core/config/records.h"

namespace tarvine {

// FYERS, Upstox and AliceBlue: trimmed and lower-cased. The vocabulary is
// ASCII and no other letter lower-cases to one of its letters, so ASCII
// lower-casing matches as full lower-casing would.
std::string history_interval_key(std::string_view interval);

// FYERS `resolution`: "1", "5", "15", "30", "60" or "D".
std::string_view fyers_resolution(std::string_view interval);

struct UpstoxInterval {
  std::string_view unit;  // "minutes", "hours", "days"
  int number = 1;
  bool operator==(const UpstoxInterval&) const = default;
};
UpstoxInterval upstox_interval(std::string_view interval);

struct AliceBlueInterval {
  std::string_view resolution;  // "1" or "D"
  int bar_minutes = 1;          // resampled to this length
  bool operator==(const AliceBlueInterval&) const = default;
};
AliceBlueInterval aliceblue_interval(std::string_view interval);

struct WindowedInterval {
  std::string_view interval;
  int window_days = 0;
  bool operator==(const WindowedInterval&) const = default;
};
// Kotak Neo: trimmed, ASCII lower-cased.
WindowedInterval kotak_history_interval(std::string_view interval);
// Zerodha: ASCII lower-cased, not trimmed.
WindowedInterval zerodha_history_interval(std::string_view interval);

// DhanHQ: "daily" or intraday "1", "5", "15", "25", "60".
std::string_view dhan_history_interval(std::string_view interval);

// 0 days counts as 1.
inline std::uint32_t effective_backfill_days(std::uint32_t days) { return days == 0 ? 1 : days; }

struct HistorySpan {
  std::int64_t from = 0;  // Unix seconds
  std::int64_t to = 0;
  ist::CivilDate from_date;  // India dates of the request
  ist::CivilDate to_date;
  bool operator==(const HistorySpan&) const = default;
};
// The span a broker asks for at `now`: now - days x 86400 s to now (FYERS,
// Upstox, AliceBlue, DhanHQ); today - min(days, 730) to today (Kotak Neo);
// the `days` dates ending today (Zerodha). A span reaching outside the
// calendar is an error.
Result<HistorySpan> history_span(BrokerType broker, std::int64_t now, std::uint32_t days);

}  // namespace tarvine
