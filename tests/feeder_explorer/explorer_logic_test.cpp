// The explorer's decisions as tables: the key and its trimming, the filters,
// Clear, the watchlist tests and the texts and colours of the table cells.
#include <gtest/gtest.h>

#include "feeder/tabs/explorer_logic.h"
#include "feeder/theme/color.h"
#include "tests/feeder_explorer/explorer_fixture.h"

namespace tarvine::explorer_test {
namespace {

// Checks the explorer's rules as plain function calls, with no window or frame. The order follows
// the tab's own flow: a search key decides whether to search again, the filters shape that key,
// and the cell functions turn a found record and the watchlist into texts, colours and buttons.
// Most tests walk a table of cases and stream the case into the failure message, so a new rule
// usually means one more row. The tests share no state and can run in any order.
TEST(ExplorerKey, QueryIsTrimmedOfUnicodeSpaceAndEveryPartCounts) {
  const ExplorerSearchKey base = explorer_current_key("NIFTY", "ALL", 3, "ALL");
  EXPECT_EQ(base.query, "NIFTY");
  struct Case {
    const char* what;
    ExplorerSearchKey key;
    bool same;
  };
  // Each case departs from the base key in one argument. The byte escapes are U+3000 and U+00A0 in
  // UTF-8, which a trim of ASCII blanks would leave in place. Case is kept in the key, so "nifty"
  // counts as a new search.
  const Case cases[] = {
      {"spaces at both ends", explorer_current_key("  NIFTY\t ", "ALL", 3, "ALL"), true},
      {"ideographic and no-break spaces",
       explorer_current_key("\xE3\x80\x80NIFTY\xC2\xA0", "ALL", 3, "ALL"), true},
      {"inner text", explorer_current_key("NIFTY FUT", "ALL", 3, "ALL"), false},
      {"case", explorer_current_key("nifty", "ALL", 3, "ALL"), false},
      {"segment", explorer_current_key("NIFTY", "NSE_FO", 3, "ALL"), false},
      {"generation", explorer_current_key("NIFTY", "ALL", 4, "ALL"), false},
      {"type", explorer_current_key("NIFTY", "ALL", 3, "FUTURES"), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(same_explorer_key(base, c.key), c.same) << c.what;
  }
  // The starting key never equals a real search's key.
  EXPECT_FALSE(same_explorer_key(ExplorerSearchKey{}, explorer_current_key("", "", 0, "")));
  // Generation 0 with empty strings is a key a real search can have, so the default key needs a
  // generation of its own; otherwise the first search would be skipped.
  EXPECT_EQ(ExplorerSearchKey{}.generation, kNoSearchYet);
}

TEST(ExplorerFilters, SegmentFilterFallsBackWhenTheExchangeIsGone) {
  const std::vector<std::string> segments{"IDX_I", "NSE_EQ", "NSE_FO"};
  struct Case {
    const char* filter;
    const char* after;
    bool changed;
  };
  // The filter is changed in place and the return value tells whether it was: "BSE_EQ" is not in
  // the list, so it becomes "ALL" and the call returns true. "ALL" itself is accepted although the
  // list does not hold it.
  const Case cases[] = {
      {"ALL", "ALL", false},
      {"NSE_FO", "NSE_FO", false},
      {"BSE_EQ", "ALL", true},
      {"nse_fo", "ALL", true},  // exchange codes are compared exactly
      {"", "ALL", true},
  };
  for (const Case& c : cases) {
    std::string filter = c.filter;
    EXPECT_EQ(settle_segment_filter(filter, segments), c.changed) << c.filter;
    EXPECT_EQ(filter, c.after) << c.filter;
  }
  // With no exchanges at all, as before a master is loaded, a set filter falls back too.
  std::string filter = "NSE_FO";
  settle_segment_filter(filter, {});
  EXPECT_EQ(filter, "ALL");
}

TEST(ExplorerFilters, ClearIsOfferedOnlyWhenSomethingIsSet) {
  struct Case {
    const char* query;
    const char* segment;
    const char* type;
    bool enabled;
  };
  // A query of blanks counts as unset, by the same Unicode trimming as the key, so it alone does
  // not enable Clear. One filter away from "ALL" is enough.
  const Case cases[] = {
      {"", "ALL", "ALL", false},
      {"   ", "ALL", "ALL", false},
      {"\xE3\x80\x80", "ALL", "ALL", false},
      {" x ", "ALL", "ALL", true},
      {"", "NSE_EQ", "ALL", true},
      {"", "ALL", "FUTURES", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(explorer_clear_enabled(c.query, c.segment, c.type), c.enabled)
        << "'" << c.query << "' " << c.segment << " " << c.type;
  }
}

TEST(ExplorerFilters, ChipsComboAndFeedback) {
  // The size is asserted first because the loop below indexes the two arrays of five by it.
  ASSERT_EQ(kTypeChips.size(), 5u);
  const char* labels[] = {"All", "Index", "Equity", "Futures", "Options"};
  const char* values[] = {"ALL", "INDEX", "EQUITY", "FUTURES", "OPTIONS"};
  for (std::size_t i = 0; i < kTypeChips.size(); ++i) {
    EXPECT_EQ(kTypeChips[i].label, labels[i]);
    EXPECT_EQ(kTypeChips[i].value, values[i]);
  }

  // The selected chip is filled with the accent colour scaled by 0.22 in dark palettes and 0.14 in
  // light ones, so both branches are met by going through the modes. The unselected chip takes its
  // colours from the palette without the accent.
  for (ThemeMode mode : kAllThemeModes) {
    const ThemePalette p = build_theme_palette(mode, AccentColor::amber);
    const ChipColors on = type_chip_colors(true, p);
    EXPECT_EQ(on.text, p.accent);
    EXPECT_EQ(on.fill, scale(p.accent, p.dark ? 0.22f : 0.14f));
    EXPECT_EQ(on.stroke, (Stroke{1.5f, p.accent}));
    const ChipColors off = type_chip_colors(false, p);
    EXPECT_EQ(off, (ChipColors{p.text, p.control, {1.0f, p.border}}));
  }

  // The "All Segments" entry comes first even when there are no exchanges, so the combo has an
  // entry for the fallback filter "ALL".
  EXPECT_EQ(explorer_segment_items({}), (std::vector<SegmentItem>{{"All Segments", "ALL"}}));
  EXPECT_EQ(explorer_segment_items({"NSE_EQ", "NSE_FO"}),
            (std::vector<SegmentItem>{
                {"All Segments", "ALL"}, {"NSE_EQ", "NSE_EQ"}, {"NSE_FO", "NSE_FO"}}));
  EXPECT_EQ(segment_combo_preview("ALL"), "All Segments");
  EXPECT_EQ(segment_combo_preview("MCX_COMM"), "MCX_COMM");

  // Times are passed in, so no test has to wait. The text shows from its own instant up to, but
  // not including, four seconds later: 3999 ms is still visible, 4 s is not.
  const SteadyTime at{std::chrono::seconds(100)};
  const std::optional<TimedText> feedback = TimedText{at, "\xE2\x9C\x93 Added X (1) to Watchlist."};
  EXPECT_TRUE(add_feedback_visible(feedback, at));
  EXPECT_TRUE(add_feedback_visible(feedback, at + std::chrono::milliseconds(3999)));
  EXPECT_FALSE(add_feedback_visible(feedback, at + std::chrono::seconds(4)));
  EXPECT_FALSE(add_feedback_visible(std::nullopt, at));
}

TEST(ExplorerTable, WatchlistTestsIgnoreCaseAndSkipEmptyTokens) {
  const InstrumentRecord reliance =
      record("2885", "RELIANCE", "RELIANCE", "RELIANCE INDUSTRIES", "NSE_EQ", "EQUITY");
  const InstrumentRecord no_token = record("", "ACME", "ACME", "ACME LTD", "NSE_EQ", "EQUITY");
  struct Case {
    const char* what;
    std::vector<WatchlistSymbol> watchlist;
    // A reference, so the records must outlive the case table; here both are locals declared
    // before it.
    const InstrumentRecord& record;
    bool in;
  };
  // Either the token or the ticker is enough. Tokens are compared only when not empty: "OTHER"
  // with no token must not match ACME with no token, while "acme" still matches by ticker.
  const Case cases[] = {
      {"empty watchlist", {}, reliance, false},
      {"same token, other ticker", {watch("RIL", "2885")}, reliance, true},
      {"ticker in lower case", {watch("reliance", "999")}, reliance, true},
      {"neither", {watch("SBIN", "3045")}, reliance, false},
      {"empty token matches no empty token", {watch("OTHER", "")}, no_token, false},
      {"empty token, ticker matches", {watch("acme", "")}, no_token, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(instrument_in_watchlist(c.watchlist, c.record), c.in) << c.what;
  }
}

TEST(ExplorerTable, ActionCellByKindAndWatchlist) {
  const InstrumentRecord fut = record("35001", "NIFTY-Jan2024-FUT", "NIFTY24JANFUT", "NIFTY",
                                      "NSE_FO", "FUT", "2024-01-25", 50);
  // The type must be exactly "FUT" for a continuous ticker to be offered, so these two copies
  // differ from the plain future in the type alone.
  InstrumentRecord futidx = fut;
  futidx.instrument_type = "FUTIDX";
  InstrumentRecord lower = fut;
  lower.instrument_type = "fut";
  const InstrumentRecord eq =
      record("2885", "RELIANCE", "RELIANCE", "RELIANCE INDUSTRIES", "NSE_EQ", "EQUITY");
  struct Case {
    const char* what;
    const InstrumentRecord& record;
    std::vector<WatchlistSymbol> watchlist;
    ActionCellChoice choice;
  };
  // The choice holds whether the row counts as listed, then the continuous ticker to offer, if
  // any. For NIFTY that is "NIFTY-I". A listed dated contract, or "nifty-i" in any case, takes the
  // offer away, but a listed continuous ticker alone leaves the dated row addable.
  const Case cases[] = {
      {"future, nothing listed", fut, {}, {false, "NIFTY-I"}},
      {"future, continuous listed in lower case", fut, {watch("nifty-i")}, {false, std::nullopt}},
      {"future, dated row listed", fut, {watch("NIFTY24JANFUT", "35001")}, {true, std::nullopt}},
      {"future, dated and continuous listed", fut,
       {watch("NIFTY-I"), watch("X", "35001")}, {true, std::nullopt}},
      {"type only begins with FUT", futidx, {}, {false, std::nullopt}},
      {"type in lower case", lower, {}, {false, std::nullopt}},
      {"equity", eq, {}, {false, std::nullopt}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(explorer_action_choice(c.watchlist, c.record, "NIFTY"), c.choice) << c.what;
  }
  // No underlying: no bare "-I" ticker is offered.
  EXPECT_EQ(explorer_action_choice({}, fut, ""), (ActionCellChoice{false, std::nullopt}));
}

TEST(ExplorerTable, CellTextsAndColours) {
  struct NameCase {
    const char* underlying;
    const char* name;
    const char* text;
  };
  // Underlying and name are joined by a middle dot, unless they are equal or the underlying is
  // empty; then the name stands alone.
  const NameCase names[] = {
      {"NIFTY", "NIFTY 50", "NIFTY \xC2\xB7 NIFTY 50"},
      {"NIFTY", "NIFTY", "NIFTY"},
      {"", "ACME LTD", "ACME LTD"},
  };
  for (const NameCase& c : names) {
    EXPECT_EQ(explorer_name_text(c.underlying, c.name), c.text) << c.underlying;
  }

  struct RowCase {
    InstrumentRecord record;
    const char* underlying;
    const char* segment;
    const char* type;
  };
  // The segment label puts a short exchange name before the code, as in NFO for NSE_FO, while
  // IDX_I is shown bare. Types are shortened as well: EQUITY becomes EQ and OPTSTK becomes OPT.
  const RowCase rows[] = {
      {record("13", "NIFTY", "NIFTY", "NIFTY 50", "IDX_I", "INDEX"), "NIFTY", "IDX_I", "INDEX"},
      {record("2885", "RELIANCE", "RELIANCE", "RELIANCE INDUSTRIES", "NSE_EQ", "EQUITY"),
       "RELIANCE", "NSE \xE2\x80\xA2 NSE_EQ", "EQ"},
      {record("35001", "NIFTY-Jan2024-FUT", "NIFTY24JANFUT", "NIFTY", "NSE_FO", "FUT"), "NIFTY",
       "NFO \xE2\x80\xA2 NSE_FO", "FUT"},
      {record("43000", "NIFTY-Jan2024-21500-CE", "NIFTY25JAN2421500CE", "NIFTY", "NSE_FO", "CE"),
       "NIFTY", "NFO \xE2\x80\xA2 NSE_FO", "CE"},
      {record("1", "XYZ", "XYZOPT", "XYZ", "NSE_FO", "OPTSTK"), "XYZ",
       "NFO \xE2\x80\xA2 NSE_FO", "OPT"},
  };
  for (const RowCase& c : rows) {
    const ExplorerRowTexts texts = explorer_row_texts(c.record);
    EXPECT_EQ(texts.underlying, c.underlying) << c.record.amibroker_symbol;
    EXPECT_EQ(texts.segment_label, c.segment) << c.record.amibroker_symbol;
    EXPECT_EQ(texts.type_label, c.type) << c.record.amibroker_symbol;
  }

  const ThemePalette p = build_theme_palette(ThemeMode::dark, AccentColor::cyan);
  struct ColourCase {
    const char* label;
    Color32 colour;
  };
  // Only FUT, CE and PE get a colour of their own. The general OPT label uses the normal text
  // colour, as it names neither side.
  const ColourCase colours[] = {{"FUT", p.warning_text}, {"CE", p.success_text},
                                {"PE", p.danger_text},   {"INDEX", p.text},
                                {"EQ", p.text},          {"OPT", p.text}};
  for (const ColourCase& c : colours) EXPECT_EQ(type_label_color(c.label, p), c.colour) << c.label;
}

TEST(ExplorerTable, ColumnsInOrder) {
  const char* headers[] = {"Zentra / AmiBroker Symbol", "Underlying / Name", "Segment", "Type",
                           "Lot Size", "Broker Symbol", "Action"};
  for (std::size_t i = 0; i < kExplorerColumns.size(); ++i) {
    EXPECT_EQ(kExplorerColumns[i].header, headers[i]);
  }
  // The compact height comes first; the table tests compute their expected heights from the same
  // 26 and 30.
  EXPECT_EQ(explorer_row_height(true), 26.0f);
  EXPECT_EQ(explorer_row_height(false), 30.0f);
}

}  // namespace
}  // namespace tarvine::explorer_test
