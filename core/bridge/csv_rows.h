#pragma once
// The two CSV layouts imported into AmiBroker, both in the field order of
// the format files: ticker, date (YYYY-MM-DD), time (HH:MM:SS), open, high,
// low, close, volume, open interest. Prices keep four decimals, as the
// plugin's rows do (currency instruments tick in 0.0025).

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/bridge/bar_store.h"
#include "core/market/bar.h"

namespace tarvine {

inline constexpr std::string_view kRtBatchFileName = "rt_ticks_batch.csv";

// One row per pending symbol: its latest price as all four prices, the
// volume traded since the last import and the open interest.
std::string rt_batch_csv(const std::vector<std::pair<std::string, PendingTick>>& entries);

// One row per bar, in list order.
std::string backfill_csv(std::string_view ticker, const std::vector<Bar>& bars);

// Letters, digits and '-' stay; every other character (a whole UTF-8
// sequence counting as one) becomes '_', so a ticker cannot reach outside
// the working folder or make an awkward file name.
std::string sanitize_file_stem(std::string_view text);

// "backfill_{stem}.csv"
std::string backfill_file_name(std::string_view ticker);

}  // namespace tarvine
