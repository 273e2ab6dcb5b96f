#pragma once
// The Scrip Master Explorer's decisions, apart from drawing: the search key
// and when the search runs again, the filters, the watchlist tests of the
// results table and the texts and colours of its cells.

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/ist.h"
#include "core/config/records.h"
#include "core/symbols/instrument_record.h"
#include "feeder/app.h"
#include "feeder/theme/button_look.h"
#include "feeder/theme/palette.h"

namespace tarvine {

inline constexpr std::size_t kExplorerResultLimit = 250;
inline constexpr std::string_view kAllFilter = "ALL";

// The inputs of a search as they stand now: the query trimmed of white space.
ExplorerSearchKey explorer_current_key(std::string_view query, std::string_view segment_filter,
                                       std::uint64_t generation, std::string_view type_filter);
bool same_explorer_key(const ExplorerSearchKey& a, const ExplorerSearchKey& b);

// Searches when the key differs from the stored one, storing the results
// and the key; returns whether it searched.
bool refresh_explorer_results(FeederApp& app, const ist::CivilDate& today);

// The segment filter when it names neither "ALL" nor a loaded exchange
// (another broker's master replaced the list) falls back to "ALL".
bool settle_segment_filter(std::string& filter, const std::vector<std::string>& segments);

// Clear is offered unless the query is blank and both filters are "ALL".
bool explorer_clear_enabled(std::string_view query, std::string_view segment_filter,
                            std::string_view type_filter);

struct TypeChip {
  std::string_view value;
  std::string_view label;
};
inline constexpr std::array<TypeChip, 5> kTypeChips{{{"ALL", "All"},
                                                     {"INDEX", "Index"},
                                                     {"EQUITY", "Equity"},
                                                     {"FUTURES", "Futures"},
                                                     {"OPTIONS", "Options"}}};

struct ChipColors {
  Color32 text;
  Color32 fill;
  Stroke stroke;
  bool operator==(const ChipColors&) const = default;
};
ChipColors type_chip_colors(bool selected, const ThemePalette& palette);

// One entry of the segment combo box: the label shown and the value it sets.
struct SegmentItem {
  std::string label;
  std::string value;
  bool operator==(const SegmentItem&) const = default;
};
std::vector<SegmentItem> explorer_segment_items(const std::vector<std::string>& segments);
// What the closed combo box shows.
std::string segment_combo_preview(std::string_view filter);

// The add confirmation stays for 4 seconds.
bool add_feedback_visible(const std::optional<TimedText>& feedback, SteadyTime now);

// ---- results table ----

// What the Action cell of a row asks to be added, handed to the tab.
struct ExplorerAddRequest {
  InstrumentRecord record;
  bool continuous = false;
};

// Some watchlist row has the record's token (when it has one) or its
// AmiBroker symbol, ignoring ASCII case.
bool instrument_in_watchlist(const std::vector<WatchlistSymbol>& watchlist,
                             const InstrumentRecord& record);
bool ticker_in_watchlist(const std::vector<WatchlistSymbol>& watchlist, std::string_view ticker);

// The texts derived from one record, worked out once per visible row.
struct ExplorerRowTexts {
  std::string underlying;
  std::string name_text;  // "{underlying} · {name}", or the name alone
  std::string segment_label;
  std::string type_label;
};
ExplorerRowTexts explorer_row_texts(const InstrumentRecord& record);
std::string explorer_name_text(std::string_view underlying, std::string_view name);

// The colour of the type label: FUT warning, CE success, PE danger, else text.
Color32 type_label_color(std::string_view label, const ThemePalette& palette);

// What the Action cell shows.
struct ActionCellChoice {
  bool in_watchlist = false;
  // The continuous front-month ticker offered beside "+ Add", when any.
  std::optional<std::string> continuous;
  bool operator==(const ActionCellChoice&) const = default;
};
ActionCellChoice explorer_action_choice(const std::vector<WatchlistSymbol>& watchlist,
                                        const InstrumentRecord& record,
                                        std::string_view underlying);

// Columns of the results table, left to right (points).
enum class ColumnSizing { Resizable, Exact, Remainder };
struct ExplorerColumn {
  std::string_view header;
  ColumnSizing sizing;
  float width;      // initial or exact width
  float min_width;  // resizable and remainder columns
};
inline constexpr std::array<ExplorerColumn, 7> kExplorerColumns{{
    {"Zentra / AmiBroker Symbol", ColumnSizing::Resizable, 195.0f, 140.0f},
    {"Underlying / Name", ColumnSizing::Resizable, 180.0f, 120.0f},
    {"Segment", ColumnSizing::Exact, 118.0f, 118.0f},
    {"Type", ColumnSizing::Exact, 68.0f, 68.0f},
    {"Lot Size", ColumnSizing::Exact, 70.0f, 70.0f},
    {"Broker Symbol", ColumnSizing::Resizable, 165.0f, 110.0f},
    {"Action", ColumnSizing::Remainder, 140.0f, 140.0f},
}};

inline constexpr float kExplorerHeaderHeight = 30.0f;
inline constexpr float explorer_row_height(bool compact) { return compact ? 26.0f : 30.0f; }

}  // namespace tarvine
