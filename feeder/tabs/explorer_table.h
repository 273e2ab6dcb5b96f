#pragma once
// The Scrip Master Explorer's results table: one row per search result with
// the buttons that add the instrument, or the continuous front-month symbol
// of a future, to the watchlist. It changes nothing itself; a click fills
// the add request, which the tab applies after the table has been drawn.

#include <optional>
#include <vector>

#include "core/config/records.h"
#include "feeder/theme/ui_scale.h"
#include "core/symbols/instrument_record.h"
#include "feeder/tabs/explorer_logic.h"
#include "feeder/theme/palette.h"

namespace tarvine {

// The table's ImGui id inside the window that draws it.
inline constexpr const char* kExplorerTableId = "##scrip_explorer_results";

// Which body rows were laid out this frame (only the visible ones are).
struct SymbolTableFrame {
  int rows_drawn = 0;
  int first_row = -1;
  int last_row = -1;
};

// Draws the table for one frame inside a card whose inner area is at least
// `height` - 26 points (180 at least) high.
SymbolTableFrame symbol_table(UiScale px, float height, bool compact, const ThemePalette& palette,
                              const std::vector<InstrumentRecord>& rows,
                              const std::vector<WatchlistSymbol>& watchlist,
                              std::optional<ExplorerAddRequest>& add_request);

}  // namespace tarvine
