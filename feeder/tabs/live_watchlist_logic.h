#pragma once
// What the Live Watchlist tab shows, as plain functions: the tile texts, the
// table's columns and cells, the quick-add duplicate test and search key.
// No drawing here, so every choice is tested without a GUI context.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/config/records.h"
#include "core/market/live_tick.h"
#include "core/market/stream_status.h"
#include "core/symbols/instrument_record.h"
#include "feeder/theme/fonts.h"
#include "feeder/theme/palette.h"

namespace tarvine {

// ---- dashboard tiles ----

// "DhanHQ v2 (Binary WebSocket + Intraday/EOD)" and the like.
std::string_view adapter_description(BrokerType broker);

struct TileValue {
  std::string_view value;
  Color32 color;
  bool operator==(const TileValue&) const = default;
};
// The stream tile's large text and its colour (also the tile's bar colour).
TileValue stream_tile_value(StreamStatus::Kind kind, const ThemePalette& palette);

// "{enabled} / {all} Active".
std::string watchlist_tile_value(const std::vector<WatchlistSymbol>& rows);
// "{} Ticks".
std::string ticks_tile_value(std::uint64_t tick_count);
// "IPC :{port} | OLE Active" or "... | OLE Disabled"; "... | OLE Unavailable"
// where the route cannot run (no Windows script host), whatever the setting.
std::string bridge_line(std::uint16_t ipc_port, bool ole_push, bool ole_available);
// The inner width of each of the four tiles for an area `available` wide.
float dashboard_tile_width(float available);

// ---- quick add ----

// Whether the watchlist already holds the instrument: the same token (when
// it has one) or the same host ticker, ignoring ASCII case.
bool already_on_watchlist(const std::vector<WatchlistSymbol>& rows,
                          const InstrumentRecord& record);

// The stored suggestions still answer the trimmed query for this master.
bool quick_add_results_current(std::uint64_t cache_generation, std::string_view cache_query,
                               std::uint64_t generation, std::string_view trimmed_query);

// "{underlying} · {name}", or the name alone without an underlying.
std::string suggestion_second_line(std::string_view underlying, std::string_view name);

// ---- watchlist table ----

enum class ColumnSizing { Exact, Initial, Remainder };

struct WatchlistColumn {
  std::string_view header;
  ColumnSizing sizing;
  float width;      // exact or initial width; unused for the remainder
  float min_width;  // the least width a drag may leave
  bool clip;
};

inline constexpr std::size_t kWatchlistColumnCount = 13;
inline constexpr std::array<WatchlistColumn, kWatchlistColumnCount> kWatchlistColumns{{
    {"On", ColumnSizing::Exact, 30.0f, 30.0f, true},
    {"AmiBroker Ticker", ColumnSizing::Initial, 125.0f, 95.0f, false},
    {"Broker Token", ColumnSizing::Initial, 120.0f, 90.0f, false},
    {"Exchange", ColumnSizing::Exact, 84.0f, 84.0f, true},
    {"LTP", ColumnSizing::Exact, 78.0f, 78.0f, true},
    {"Change %", ColumnSizing::Exact, 74.0f, 74.0f, true},
    {"Open", ColumnSizing::Exact, 74.0f, 74.0f, true},
    {"High", ColumnSizing::Exact, 74.0f, 74.0f, true},
    {"Low", ColumnSizing::Exact, 74.0f, 74.0f, true},
    {"Volume", ColumnSizing::Exact, 82.0f, 82.0f, true},
    {"Open Int", ColumnSizing::Exact, 74.0f, 74.0f, true},
    {"Last Tick", ColumnSizing::Initial, 80.0f, 70.0f, false},
    {"Action", ColumnSizing::Remainder, 0.0f, 74.0f, false},
}};

inline constexpr float kWatchlistHeaderHeight = 30.0f;
inline constexpr float kWatchlistColumnGap = 6.0f;
float watchlist_row_height(bool compact_density);
// The least height of the table area for the height the tab hands in.
float watchlist_area_min_height(float h);
// The table's height: its rows, but no more than the room left (at least 180).
float watchlist_table_height(std::size_t rows, bool compact_density, float available);

// "24350.50": two decimals, no separators.
std::string format_price(double value);
// "+1.00%", "-0.50%", "-0.00%": the sign always written.
std::string format_change_percent(double change);

struct PriceChange {
  double percent = 0.0;
  Color32 color;
};
// Against the previous close; 0 in `text` when there is no close.
PriceChange price_change(const LiveTick& tick, const ThemePalette& palette);

struct CellText {
  std::string text;
  TextStyle style;
  Color32 color;
};
// The eight live cells (LTP to Last Tick) of a row, from its tick or, without
// one, the dashes and "Waiting...".
std::array<CellText, 8> live_cells(const std::optional<LiveTick>& tick,
                                   const ThemePalette& palette);

}  // namespace tarvine
