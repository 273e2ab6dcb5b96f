/*
 * Turns the watchlist's state into what the tab shows: texts, palette colours, sizes and the two
 * tests behind quick add. The functions keep no state between calls and work from their arguments
 * alone. For the live part of a table row, live_cells asks price_change for the percentage and its
 * colour, then sends the numbers through the two formatters, which share one spelling for
 * non-finite values. Sizes are in unscaled points.
 */
#include "feeder/tabs/live_watchlist_logic.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "core/base/text.h"

namespace tarvine {

// With no default case, a compiler can warn when a broker is added without a text. The empty
// return covers a value outside the enumerators. The views point at literals, which last for the
// whole run.
std::string_view adapter_description(BrokerType broker) {
  switch (broker) {
    case BrokerType::dhan: return "DhanHQ v2 (Binary WebSocket + Intraday/EOD)";
    case BrokerType::fyers: return "FYERS API v3 (Native HSM Socket + History)";
    case BrokerType::upstox: return "Upstox API v3 (V3 Feeder + History V3)";
    case BrokerType::aliceblue: return "AliceBlue ANT A3 (NorenWS + Chart History)";
    case BrokerType::kotak: return "Kotak Neo v2 (SFeed Binary WS + History)";
    case BrokerType::mstock: return "mStock Mirae Asset (Quote Poller + Master)";
    case BrokerType::zerodha: return "Zerodha Kite v3 (Binary WS + History)";
  }
  return "";
}

TileValue stream_tile_value(StreamStatus::Kind kind, const ThemePalette& p) {
  switch (kind) {
    case StreamStatus::Kind::Offline:
    case StreamStatus::Kind::Standby: return {"OFFLINE / STANDBY", p.text_muted};
    case StreamStatus::Kind::Connecting:
    case StreamStatus::Kind::Reconnecting: return {"CONNECTING...", p.warning_text};
    case StreamStatus::Kind::Connected: return {"LIVE STREAMING", p.success_text};
    case StreamStatus::Kind::Error: return {"STREAM ERROR", p.danger_text};
  }
  return {"OFFLINE / STANDBY", p.text_muted};
}

std::string watchlist_tile_value(const std::vector<WatchlistSymbol>& rows) {
  // Disabled rows count in the total only: three rows with one switched off read "2 / 3 Active".
  const auto enabled = std::count_if(rows.begin(), rows.end(),
                                     [](const WatchlistSymbol& row) { return row.enabled; });
  return fmt::format("{} / {} Active", enabled, rows.size());
}

std::string ticks_tile_value(std::uint64_t tick_count) {
  return fmt::format("{} Ticks", tick_count);
}

std::string bridge_line(std::uint16_t ipc_port, bool ole_push, bool ole_available) {
  // Availability is tested first, so the setting matters only where the route can run.
  const char* const state = !ole_available ? "Unavailable" : ole_push ? "Active" : "Disabled";
  return fmt::format("IPC :{} | OLE {}", ipc_port, state);
}

float dashboard_tile_width(float available) {
  // The 30 equals the three gaps of 10 points that the tab puts between its four tiles. A width of
  // 1030 gives 250 per tile and 222 inside; at 600 the floor of 160 applies and leaves 132.
  return std::max((available - 30.0f) / 4.0f, 160.0f) - 28.0f;
}

bool already_on_watchlist(const std::vector<WatchlistSymbol>& rows,
                          const InstrumentRecord& record) {
  return std::any_of(rows.begin(), rows.end(), [&](const WatchlistSymbol& row) {
    // A record without a token is compared by ticker alone, so a missing token cannot count as a
    // match. Disabled rows count as present too.
    if (!record.broker_token.empty() && iequals_ascii(row.broker_token, record.broker_token)) {
      return true;
    }
    return iequals_ascii(row.amibroker_symbol, record.amibroker_symbol);
  });
}

bool quick_add_results_current(std::uint64_t cache_generation, std::string_view cache_query,
                               std::uint64_t generation, std::string_view trimmed_query) {
  // Both parts are needed: the same text over a newly loaded master may find other instruments.
  // The comparison is exact, so a change of letter case searches again.
  return cache_generation == generation && cache_query == trimmed_query;
}

std::string suggestion_second_line(std::string_view underlying, std::string_view name) {
  if (underlying.empty()) return std::string(name);
  return fmt::format("{} \xC2\xB7 {}", underlying, name);
}

float watchlist_row_height(bool compact_density) { return compact_density ? 27.0f : 32.0f; }

float watchlist_area_min_height(float h) { return std::max(h - 26.0f, 180.0f); }

float watchlist_table_height(std::size_t rows, bool compact_density, float available) {
  const float content =
      kWatchlistHeaderHeight + static_cast<float>(rows) * watchlist_row_height(compact_density);
  // Twenty normal rows need 30 + 20 * 32 = 670 and are held to 400 if that is the room left; five
  // compact rows need 165 and keep it even when less than 180 is available.
  return std::min(content, std::max(available, 180.0f));
}

namespace {

// Written as the window's other numbers are: "NaN", "inf", "-inf".
std::optional<std::string> non_finite(double value, bool sign) {
  // Tested before formatting because fmt would write "nan". The flag affects positive infinity
  // only, as the negative one carries its own sign.
  if (std::isnan(value)) return std::string("NaN");
  if (std::isinf(value)) return std::string(value < 0 ? "-inf" : (sign ? "+inf" : "inf"));
  return std::nullopt;
}

constexpr TextStyle kMono12{12.0f, FontFamily::Monospace};
constexpr TextStyle kSmall{11.5f, FontFamily::Proportional};
constexpr std::string_view kDash = "\xE2\x80\x94";

}  // namespace

std::string format_price(double value) {
  if (auto text = non_finite(value, false)) return *text;
  return fmt::format("{:.2f}", value);
}

std::string format_change_percent(double change) {
  if (auto text = non_finite(change, true)) return *text + "%";
  // The sign is that of the unrounded value, so -0.004 reads "-0.00%".
  return fmt::format("{:+.2f}%", change);
}

PriceChange price_change(const LiveTick& tick, const ThemePalette& p) {
  // Written as a negated test so that a NaN close is caught along with zero and negative ones;
  // `close <= 0.0` would let it through.
  if (!(tick.close > 0.0)) return {0.0, p.text};
  // A last price of 99.5 against a close of 100 gives -0.5 and the danger colour. A NaN result
  // fails both comparisons below and keeps the plain text colour.
  const double change = (tick.last_price - tick.close) / tick.close * 100.0;
  if (change > 0.0) return {change, p.success_text};
  if (change < 0.0) return {change, p.danger_text};
  return {change, p.text};
}

std::array<CellText, 8> live_cells(const std::optional<LiveTick>& tick, const ThemePalette& p) {
  if (!tick) {
    // Both returned lists must keep the order of the table's columns from LTP to Last Tick, since
    // a cell is known by its position alone.
    const CellText dash{std::string(kDash), kMonospaceStyle, p.text_faint};
    return {dash, dash, dash, dash, dash, dash, dash, CellText{"Waiting...", kSmall, p.text_faint}};
  }
  const PriceChange change = price_change(*tick, p);
  return {
      CellText{format_price(tick->last_price), kMonospaceStyle, change.color},
      CellText{format_change_percent(change.percent), kMonospaceStyle, change.color},
      CellText{format_price(tick->open), kMonospaceStyle, p.text},
      CellText{format_price(tick->high), kMonospaceStyle, p.text},
      CellText{format_price(tick->low), kMonospaceStyle, p.text},
      CellText{fmt::format("{}", tick->volume), kMonospaceStyle, p.text_muted},
      CellText{fmt::format("{}", tick->open_interest), kMonospaceStyle, p.text_muted},
      CellText{tick->time, kMono12, p.accent},
  };
}

}  // namespace tarvine
