// The results table in headless frames: its columns, only the visible rows
// laid out, its height by row count, and clicks handed back as a request.
#include <vector>

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "feeder/tabs/explorer_table.h"
#include "feeder/theme/fonts.h"
#include "tests/feeder_explorer/explorer_fixture.h"

namespace tarvine::explorer_test {
namespace {

// Runs the results table alone in a bare ImGui context, without the application or a renderer. The
// fixture draws one frame at a time into a fixed window, and the tests read ImGui's internal table
// state, the returned row range and the add request. Layout, scrolling and clicks take effect a
// frame after they are set, so a test usually draws once to settle and once more to measure.
// Column texts and cell contents are left to the logic tests.
constexpr const char* kWindow = "##explorer_table_host";

class TableFrames : public ::testing::Test {
 protected:
  void SetUp() override {
    context_ = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    // Keeps ImGui from reading or writing a settings file, so column widths do not carry over from
    // one run to the next.
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(1280.0f, 680.0f);
    install_fonts(*io.Fonts);
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    // The pixels are not used. Asking for them builds the font atlas, which a frame needs and a
    // renderer would otherwise have caused.
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
  }
  void TearDown() override { ImGui::DestroyContext(context_); }

  // One frame of the table in a 1100 x 500 window; returns what it drew.
  SymbolTableFrame frame(const std::vector<InstrumentRecord>& rows, bool compact = false,
                         const std::vector<WatchlistSymbol>& watchlist = {}) {
    // A fixed step keeps the frames independent of real time.
    ImGui::GetIO().DeltaTime = 1.0f / 60.0f;
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
    ImGui::SetNextWindowSize(ImVec2(1100.0f, 500.0f));
    ImGui::Begin(kWindow, nullptr, ImGuiWindowFlags_NoDecoration);
    // Cleared for every frame, so a value found afterwards was set by that very frame.
    last_request_.reset();
    const SymbolTableFrame drawn =
        symbol_table(UiScale{}, 480.0f, compact, palette_, rows, watchlist, last_request_);
    ImGui::End();
    ImGui::Render();
    return drawn;
  }

  static ImGuiID table_id() {
    ImGuiWindow* window = ImGui::FindWindowByName(kWindow);
    return window ? ImHashStr(kExplorerTableId, 0, window->ID) : 0;
  }
  static ImGuiTable* table() { return ImGui::TableFindByID(table_id()); }

  // Follows the ID path of a row's button: table, row number, label. It must match the nesting in
  // the table code, or the activation reaches nothing.
  static ImGuiID button_id(int row, const char* label) {
    const ImGuiID row_id = ImHashData(&row, sizeof(row), table_id());
    return ImHashStr(label, 0, row_id);
  }

  ImGuiContext* context_ = nullptr;
  ThemePalette palette_ = build_theme_palette(ThemeMode::dark, AccentColor::cyan);
  std::optional<ExplorerAddRequest> last_request_;
};

// Row i is SYMi with token 1000 + i, all equities, so no row offers a continuous ticker.
std::vector<InstrumentRecord> many_rows(int n) {
  std::vector<InstrumentRecord> rows;
  for (int i = 0; i < n; ++i) {
    rows.push_back(record(std::to_string(1000 + i), "SYM" + std::to_string(i),
                          "SYM" + std::to_string(i), "SYMBOL " + std::to_string(i), "NSE_EQ",
                          "EQUITY"));
  }
  return rows;
}

TEST_F(TableFrames, ColumnsHeadersAndWidths) {
  const auto rows = small_master();
  frame(rows);
  frame(rows);
  ImGuiTable* t = table();
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(t->ColumnsCount, 7);
  // Six widths for seven columns: the last one takes the remaining space and is only held to its
  // minimum of 140.
  const float widths[] = {195.0f, 180.0f, 118.0f, 68.0f, 70.0f, 165.0f};
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(std::string(ImGui::TableGetColumnName(t, i)),
              kExplorerColumns[static_cast<std::size_t>(i)].header);
    if (i < 6) {
      EXPECT_FLOAT_EQ(t->Columns[i].WidthGiven, widths[i]) << i;
    }
  }
  EXPECT_GE(t->Columns[6].WidthGiven, 140.0f);

  // A drag below a minimum, or of an exact column, does not hold.
  t->Columns[0].WidthRequest = 40.0f;
  t->Columns[1].WidthRequest = 300.0f;
  t->Columns[2].WidthRequest = 300.0f;
  frame(rows);
  t = table();
  EXPECT_FLOAT_EQ(t->Columns[0].WidthGiven, 140.0f);
  EXPECT_FLOAT_EQ(t->Columns[1].WidthGiven, 300.0f);
  EXPECT_FLOAT_EQ(t->Columns[2].WidthGiven, 118.0f);
}

TEST_F(TableFrames, OnlyVisibleRowsAreLaidOut) {
  struct Case {
    bool compact;
    float row_height;
  };
  for (const Case c : {Case{false, 30.0f}, Case{true, 26.0f}}) {
    SCOPED_TRACE(c.compact);
    const auto rows = many_rows(250);
    frame(rows, c.compact);
    // The second pass reuses the same table, which the first left scrolled to the end. The frame
    // before this line makes sure the table exists.
    ImGui::SetScrollY(table()->InnerWindow, 0.0f);
    frame(rows, c.compact);
    const SymbolTableFrame top = frame(rows, c.compact);
    EXPECT_EQ(top.first_row, 0);
    EXPECT_GT(top.rows_drawn, 5);
    EXPECT_LT(top.rows_drawn, 25);
    ImGuiTable* t = table();
    ASSERT_NE(t, nullptr);
    // The body scrolls over every row though few are drawn.
    EXPECT_FLOAT_EQ(t->InnerWindow->ContentSize.y, 30.0f + 250.0f * c.row_height);

    // Far beyond the end; ImGui limits it to the largest scroll position when the next frame
    // applies it.
    ImGui::SetScrollY(t->InnerWindow, 1.0e6f);
    frame(rows, c.compact);
    const SymbolTableFrame bottom = frame(rows, c.compact);
    // last_row is inclusive, so the last of 250 rows is 249.
    EXPECT_EQ(bottom.last_row, 249);
    EXPECT_GT(bottom.first_row, 200);
    EXPECT_LT(bottom.rows_drawn, 25);
  }
}

TEST_F(TableFrames, TableShrinksToFewRows) {
  struct Case {
    int rows;
    bool compact;
    float height;
  };
  // The height is the header's 30 plus the rows: 30 + 3 * 30 = 120, and 30 + 3 * 26 = 108 when
  // compact. Without rows only the header is left.
  const Case cases[] = {{0, false, 30.0f}, {3, false, 120.0f}, {3, true, 108.0f}};
  for (const Case& c : cases) {
    const auto rows = many_rows(c.rows);
    frame(rows, c.compact);
    const SymbolTableFrame drawn = frame(rows, c.compact);
    EXPECT_EQ(drawn.rows_drawn, c.rows);
    ImGuiTable* t = table();
    ASSERT_NE(t, nullptr);
    EXPECT_FLOAT_EQ(t->OuterRect.GetHeight(), c.height) << c.rows;
    // The card's inner area keeps its minimum height all the same.
    ImGuiWindow* host = ImGui::FindWindowByName(kWindow);
    // Measures how far the host's content reaches, since the table itself is now much shorter. One
    // pixel is allowed for rounding.
    EXPECT_GE(host->DC.CursorMaxPos.y - host->DC.CursorStartPos.y, 480.0f - 26.0f - 1.0f);
  }
}

TEST_F(TableFrames, ClicksFillTheRequestForOneFrame) {
  const std::vector<InstrumentRecord> rows{
      record("35001", "NIFTY-Jan2024-FUT", "NIFTY24JANFUT", "NIFTY", "NSE_FO", "FUT",
             "2024-01-25", 50),
      record("2885", "RELIANCE", "RELIANCE", "RELIANCE INDUSTRIES", "NSE_EQ", "EQ"),
      record("3045", "SBIN", "SBIN", "STATE BANK OF INDIA", "NSE_EQ", "EQ"),
  };
  // Has no token and is in lower case, so row 2 counts as listed through its ticker alone.
  const std::vector<WatchlistSymbol> watchlist{watch("sbin", "")};
  frame(rows, false, watchlist);
  frame(rows, false, watchlist);
  EXPECT_FALSE(last_request_);

  struct Case {
    int row;
    const char* label;
    bool requested;
    bool continuous;
  };
  // Row 0 carries two buttons for the same record, and only the continuous flag tells the two
  // requests apart.
  const Case cases[] = {
      {1, "+ Add", true, false},
      {0, "+ Add", true, false},
      {0, "+ NIFTY-I", true, true},
      {2, "\xE2\x9C\x93 In Watchlist", false, false},  // disabled
      {2, "+ Add", false, false},                      // not drawn
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.label) + " row " + std::to_string(c.row));
    ImGui::ActivateItem(button_id(c.row, c.label));
    frame(rows, false, watchlist);
    // Has to be an ASSERT, because the checks below dereference the request.
    ASSERT_EQ(last_request_.has_value(), c.requested);
    if (c.requested) {
      EXPECT_EQ(last_request_->record, rows[static_cast<std::size_t>(c.row)]);
      EXPECT_EQ(last_request_->continuous, c.continuous);
    }
    // The request lives for the frame of the click only.
    frame(rows, false, watchlist);
    EXPECT_FALSE(last_request_);
  }
}

}  // namespace
}  // namespace tarvine::explorer_test
