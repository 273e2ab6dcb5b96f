// The Live Watchlist tab's plain choices: tile texts, table columns and
// cells, number formats, the duplicate test and the search key.
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "feeder/tabs/live_watchlist_logic.h"

namespace tarvine {
namespace {

// Checks the watchlist tab's formatting and decision functions against tables of inputs and
// expected results, without a window. The cases run from number formats through live cells,
// columns and heights to the dashboard tiles, and end with the Quick Add duplicate test, cache key
// and suggestion text. Expected colours are read from this one shared palette, so a change of
// theme values does not break them; only choosing another role does.
const ThemePalette kPalette = build_theme_palette(ThemeMode::light, AccentColor::cyan);

TEST(WatchlistFormat, PricesHaveTwoDecimalsAndNoSeparators) {
  struct Case {
    double value;
    const char* price;
    const char* change;
  };
  // The change format puts a plus before zero and positive numbers. A tiny negative keeps its sign
  // after rounding, so -0.0001 reads "-0.00". 1234567.126 rounds to 1234567.13 without separators,
  // and a NaN gets no sign.
  const Case cases[] = {
      {24350.5, "24350.50", "+24350.50%"},
      {101.0, "101.00", "+101.00%"},
      {0.0, "0.00", "+0.00%"},
      {-0.5, "-0.50", "-0.50%"},
      {-0.0001, "-0.00", "-0.00%"},
      {1234567.126, "1234567.13", "+1234567.13%"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN", "NaN%"},
      {-std::numeric_limits<double>::infinity(), "-inf", "-inf%"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(format_price(c.value), c.price) << c.value;
    EXPECT_EQ(format_change_percent(c.value), c.change) << c.value;
  }
}

// Only the last price and the close vary, because they alone decide the change and its colour; the
// other values are fixed so their texts can be checked.
LiveTick tick_of(double last, double close) {
  LiveTick tick;
  tick.symbol = "RELIANCE";
  tick.time = "09:15:07";
  tick.last_price = last;
  tick.close = close;
  tick.open = 100.25;
  tick.high = 102.0;
  tick.low = 98.5;
  tick.volume = 1234567;
  tick.open_interest = 89000;
  return tick;
}

TEST(WatchlistCells, ChangeAgainstTheCloseAndItsColour) {
  struct Case {
    double last, close;
    const char* ltp;
    const char* change;
    Color32 color;
  };
  // The change is (last - close) / close: 101 against 100 gives +1.00%. The colour follows the
  // unrounded difference, so 99.9999 prints as 100.00 and -0.00% but is still coloured as a fall.
  // A close of zero or below cannot serve as a base and gives +0.00% in plain text. NaN is neither
  // above nor below the close, so it stays plain too.
  const Case cases[] = {
      {101.0, 100.0, "101.00", "+1.00%", kPalette.success_text},
      {99.5, 100.0, "99.50", "-0.50%", kPalette.danger_text},
      {100.0, 100.0, "100.00", "+0.00%", kPalette.text},
      {99.9999, 100.0, "100.00", "-0.00%", kPalette.danger_text},
      {250.0, 0.0, "250.00", "+0.00%", kPalette.text},
      {250.0, -3.0, "250.00", "+0.00%", kPalette.text},
      {std::numeric_limits<double>::quiet_NaN(), 100.0, "NaN", "NaN%", kPalette.text},
  };
  for (const Case& c : cases) {
    const auto cells = live_cells(tick_of(c.last, c.close), kPalette);
    EXPECT_EQ(cells[0].text, c.ltp) << c.last << " " << c.close;
    EXPECT_EQ(cells[1].text, c.change) << c.last << " " << c.close;
    EXPECT_EQ(cells[0].color, c.color) << c.last << " " << c.close;
    EXPECT_EQ(cells[1].color, c.color) << c.last << " " << c.close;
  }
}

TEST(WatchlistCells, LiveCellsFromATick) {
  // 350.5 / 24000 is 0.014604, shown as +1.46%.
  const auto cells = live_cells(tick_of(24350.5, 24000.0), kPalette);
  const char* texts[] = {"24350.50", "+1.46%", "100.25", "102.00", "98.50",
                         "1234567",  "89000",  "09:15:07"};
  const Color32 colors[] = {kPalette.success_text, kPalette.success_text, kPalette.text,
                            kPalette.text,         kPalette.text,         kPalette.text_muted,
                            kPalette.text_muted,   kPalette.accent};
  // Both expected arrays need one entry for each cell, or this loop reads past their end. The
  // cells come in the order of table columns 4 to 11, from LTP to Last Tick.
  for (std::size_t i = 0; i < cells.size(); ++i) {
    EXPECT_EQ(cells[i].text, texts[i]) << i;
    EXPECT_EQ(cells[i].color, colors[i]) << i;
    EXPECT_EQ(cells[i].style.family, FontFamily::Monospace) << i;
  }
  EXPECT_FLOAT_EQ(cells[0].style.size, 12.5f);
  EXPECT_FLOAT_EQ(cells[7].style.size, 12.0f);
}

TEST(WatchlistCells, WithoutATickDashesAndWaiting) {
  const auto cells = live_cells(std::nullopt, kPalette);
  // The seven number cells share one look; the last cell holds words instead of a time and is
  // checked separately below.
  for (std::size_t i = 0; i < 7; ++i) {
    EXPECT_EQ(cells[i].text, "\xE2\x80\x94") << i;
    EXPECT_EQ(cells[i].style.family, FontFamily::Monospace) << i;
    EXPECT_EQ(cells[i].color, kPalette.text_faint) << i;
  }
  EXPECT_EQ(cells[7].text, "Waiting...");
  EXPECT_EQ(cells[7].style.family, FontFamily::Proportional);
  EXPECT_FLOAT_EQ(cells[7].style.size, 11.5f);
  EXPECT_EQ(cells[7].color, kPalette.text_faint);
}

TEST(WatchlistColumns, HeadersWidthsAndClipping) {
  const char* headers[] = {"On",   "AmiBroker Ticker", "Broker Token", "Exchange", "LTP",
                           "Change %", "Open", "High", "Low", "Volume", "Open Int", "Last Tick",
                           "Action"};
  // The order matters as well as the texts, since other code finds columns by position. A new
  // column needs its header added here, or the loop reads past the array.
  for (std::size_t i = 0; i < kWatchlistColumnCount; ++i) {
    EXPECT_EQ(kWatchlistColumns[i].header, headers[i]) << i;
    // Exactly the fixed-width columns clip.
    EXPECT_EQ(kWatchlistColumns[i].clip, kWatchlistColumns[i].sizing == ColumnSizing::Exact) << i;
  }
  EXPECT_EQ(kWatchlistColumns[1].min_width, 95.0f);
  EXPECT_EQ(kWatchlistColumns[2].min_width, 90.0f);
  EXPECT_EQ(kWatchlistColumns[11].min_width, 70.0f);
  EXPECT_EQ(kWatchlistColumns[12].min_width, 74.0f);
}

TEST(WatchlistGeometry, RowsAreaAndTableHeights) {
  EXPECT_EQ(watchlist_row_height(true), 27.0f);
  EXPECT_EQ(watchlist_row_height(false), 32.0f);
  // 26 points are taken off the given height: 220 leaves 194. For 100 the remainder would be 74,
  // so the minimum of 180 applies.
  EXPECT_EQ(watchlist_area_min_height(220.0f), 194.0f);
  EXPECT_EQ(watchlist_area_min_height(100.0f), 180.0f);
  // The table shrinks to its rows, and never grows past the room (at least 180).
  EXPECT_EQ(watchlist_table_height(0, false, 400.0f), 30.0f);
  // A header of 30 plus three rows of 32 makes 126; with compact rows of 27 it is 111.
  EXPECT_EQ(watchlist_table_height(3, false, 400.0f), 126.0f);
  EXPECT_EQ(watchlist_table_height(3, true, 400.0f), 111.0f);
  // Fifty rows would need 30 + 50 * 32 = 1630, so the room of 400 limits the table. In the next
  // case the room of 90 is first raised to 180.
  EXPECT_EQ(watchlist_table_height(50, false, 400.0f), 400.0f);
  EXPECT_EQ(watchlist_table_height(50, false, 90.0f), 180.0f);
}

TEST(DashboardTiles, StreamTileByStatus) {
  struct Case {
    StreamStatus::Kind kind;
    const char* value;
    Color32 color;
  };
  // Six states share four texts: reconnecting looks like connecting, and standby looks like
  // offline.
  const Case cases[] = {
      {StreamStatus::Kind::Offline, "OFFLINE / STANDBY", kPalette.text_muted},
      {StreamStatus::Kind::Connecting, "CONNECTING...", kPalette.warning_text},
      {StreamStatus::Kind::Connected, "LIVE STREAMING", kPalette.success_text},
      {StreamStatus::Kind::Reconnecting, "CONNECTING...", kPalette.warning_text},
      {StreamStatus::Kind::Standby, "OFFLINE / STANDBY", kPalette.text_muted},
      {StreamStatus::Kind::Error, "STREAM ERROR", kPalette.danger_text},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(stream_tile_value(c.kind, kPalette), (TileValue{c.value, c.color}))
        << static_cast<int>(c.kind);
  }
}

TEST(DashboardTiles, TextsAndWidth) {
  // The middle row keeps its default state, which must be disabled for the count to be 2 of 3.
  std::vector<WatchlistSymbol> rows(3);
  rows[0].enabled = true;
  rows[2].enabled = true;
  EXPECT_EQ(watchlist_tile_value(rows), "2 / 3 Active");
  EXPECT_EQ(watchlist_tile_value({}), "0 / 0 Active");
  EXPECT_EQ(ticks_tile_value(0), "0 Ticks");
  // The largest unsigned 64-bit value; a signed or narrower conversion on the way to the text
  // would show here.
  EXPECT_EQ(ticks_tile_value(18446744073709551615ull), "18446744073709551615 Ticks");
  EXPECT_EQ(bridge_line(19527, true, true), "IPC :19527 | OLE Active");
  EXPECT_EQ(bridge_line(0, false, true), "IPC :0 | OLE Disabled");
  // Without a Windows script host the route never runs, whatever the setting says.
  EXPECT_EQ(bridge_line(19527, true, false), "IPC :19527 | OLE Unavailable");
  EXPECT_EQ(bridge_line(19527, false, false), "IPC :19527 | OLE Unavailable");
  EXPECT_FLOAT_EQ(dashboard_tile_width(1244.0f), 275.5f);
  EXPECT_FLOAT_EQ(dashboard_tile_width(500.0f), 132.0f);

  const char* descriptions[] = {
      "DhanHQ v2 (Binary WebSocket + Intraday/EOD)", "FYERS API v3 (Native HSM Socket + History)",
      "Upstox API v3 (V3 Feeder + History V3)",      "AliceBlue ANT A3 (NorenWS + Chart History)",
      "Kotak Neo v2 (SFeed Binary WS + History)",    "mStock Mirae Asset (Quote Poller + Master)",
      "Zerodha Kite v3 (Binary WS + History)"};
  // The texts follow the order of kAllBrokerTypes. A new broker type needs its text at the same
  // position, or the loop reads past the array.
  for (std::size_t i = 0; i < kBrokerTypeCount; ++i) {
    EXPECT_EQ(adapter_description(kAllBrokerTypes[i]), descriptions[i]) << i;
  }
}

WatchlistSymbol row_of(const char* token, const char* ticker) {
  WatchlistSymbol row;
  row.broker_token = token;
  row.amibroker_symbol = ticker;
  return row;
}

InstrumentRecord instrument_of(const char* token, const char* ticker) {
  InstrumentRecord record;
  record.broker_token = token;
  record.amibroker_symbol = ticker;
  return record;
}

TEST(QuickAddLogic, AlreadyAddedIgnoresAsciiCase) {
  // One row can match by token or by ticker, the other by ticker only, because its token is empty.
  const std::vector<WatchlistSymbol> rows = {row_of("abc123", "NIFTY-I"), row_of("", "reliance")};
  struct Case {
    const char* token;
    const char* ticker;
    bool added;
  };
  // A match of either token or ticker is enough. The last case only begins with a stored token, so
  // comparing prefixes would wrongly report it as added.
  const Case cases[] = {
      {"ABC123", "NIFTY24JANFUT", true},  // same token, other case
      {"", "RELIANCE", true},             // no token: the ticker, ignoring case
      {"2885", "Reliance", true},         // a token of its own, ticker on the list
      {"", "TCS", false},                 // an empty token matches no empty row token
      {"999", "nifty-i ", false},         // no trimming: a different ticker
      {"ABC1234", "INFY", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(already_on_watchlist(rows, instrument_of(c.token, c.ticker)), c.added)
        << c.token << " " << c.ticker;
  }
  EXPECT_FALSE(already_on_watchlist({}, instrument_of("1", "X")));
}

TEST(QuickAddLogic, ResultsStayWhileQueryAndMasterStay) {
  // The largest generation marks a cache that has not searched yet. In the case that uses it both
  // queries are empty and equal, so only the generation tells that there are no results to keep.
  constexpr std::uint64_t kNone = std::numeric_limits<std::uint64_t>::max();
  struct Case {
    std::uint64_t cache_generation;
    const char* cache_query;
    std::uint64_t generation;
    const char* query;
    bool current;
  };
  // Generation and query must both be equal, and the query is compared exactly: "nifty" after
  // "NIFTY" searches again.
  const Case cases[] = {
      {3, "NIFTY", 3, "NIFTY", true},  {3, "NIFTY", 4, "NIFTY", false},
      {3, "NIFTY", 3, "nifty", false}, {kNone, "", 0, "", false},
      {0, "NIFTY", 0, "NIFTY FUT", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(quick_add_results_current(c.cache_generation, c.cache_query, c.generation, c.query),
              c.current)
        << c.cache_query << " " << c.query;
  }
}

// An empty first part takes the separator with it, so no line starts with a stray dot.
TEST(QuickAddLogic, SecondLineOfASuggestion) {
  EXPECT_EQ(suggestion_second_line("NIFTY", "Nifty 50"), "NIFTY \xC2\xB7 Nifty 50");
  EXPECT_EQ(suggestion_second_line("", "Reliance Industries"), "Reliance Industries");
  EXPECT_EQ(suggestion_second_line("", ""), "");
}

}  // namespace
}  // namespace tarvine
