#pragma once
// AliceBlue's chart-history candles: the resolution asked for, the reading
// of a reply, and the folding of one-minute bars into longer ones.

#include <cstdint>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/market/bar.h"

namespace tarvine {

struct AliceBlueChartResolution {
  std::string_view resolution;  // "1" or "D"
  int minutes = 1;              // bar length after resampling; 1: none
  bool operator==(const AliceBlueChartResolution&) const = default;
};

// From the backfill interval text (trimmed, lower-cased).
AliceBlueChartResolution aliceblue_chart_resolution(std::string_view interval);

// Seconds after India midnight at which a session's buckets start: 09:15,
// or 09:00 for MCX (any letter case).
std::int64_t session_anchor(std::string_view exchange);

// The reply's "result" (an array, or a text holding one) as bars, ascending
// by time; equal times keep their reply order. Never fails.
std::vector<Bar> parse_aliceblue_candles(const nlohmann::json& reply);

// Bars of `minutes` minutes from ascending one-minute bars, bucketed from the
// session open of each bar's India date (from the epoch before the open).
std::vector<Bar> resample_bars(const std::vector<Bar>& bars, int minutes, std::string_view exchange);

}  // namespace tarvine
