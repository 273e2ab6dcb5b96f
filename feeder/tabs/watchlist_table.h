#pragma once
// The market-watch table: one row per watchlist entry, in watchlist order,
// with the entry's texts, its latest tick from the bar store, an On box and
// a Remove button. A Remove click is a request for the frame; the table
// applies it once every row has been drawn.

#include <cstddef>
#include <optional>

#include "core/bridge/bar_store.h"
#include "core/config/records.h"
#include "feeder/theme/palette.h"
#include "feeder/theme/ui_scale.h"

namespace tarvine {

class FeederApp;

// The table's ImGui identifier inside the window it is drawn in.
inline constexpr const char* kWatchlistTableId = "##watchlist_table";

// Draws the table in an area at least max(h - 26, 180) high, then removes
// the entry whose Remove button was clicked (saving and logging it).
void watchlist_table(float h, bool compact_density, const ThemePalette& palette,
                     FeederApp& app);

// The thirteen cells of one row, left to right, in a row `row_height` high
// begun by the caller. A Remove click sets `remove_request` to `position`.
void watchlist_rows(UiScale px, float row_height, WatchlistSymbol& entry, std::size_t position,
                    const ThemePalette& palette, const BarStore& store,
                    std::optional<std::size_t>& remove_request);

}  // namespace tarvine
