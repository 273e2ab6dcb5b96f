// The Live Watchlist tab in the real window under a virtual X server: rows
// with and without ticks and a Quick Add search with suggestions, in the
// light and the dark mode. The PNG files stay in the test's folder.
#include <cstdlib>
#include <string>

#include <stb_image.h>

#include "feeder/panels.h"
#include "feeder/tabs/watchlist_table.h"
#include "feeder/theme/palette.h"
#include "feeder/window_shell.h"
#include "tests/feeder_look/look_fixture.h"

namespace tarvine {
namespace {

// Renders the watchlist tab in a real window, saves each look as a PNG and counts pixels near the
// expected palette colours. One application with fixed rows, ticks and instruments serves all the
// shots; only the theme, density and query change between them. After each run the table's own
// rectangles from ImGui tell where in the image to look. Without a display the test is skipped.
struct Image {
  int width = 0, height = 0;
  std::vector<unsigned char> rgba;
  // Pixels lie row by row, four bytes each. Nothing checks the range, so callers must keep x and y
  // inside the image. Alpha is reported as opaque whatever the file holds.
  Color32 at(int x, int y) const {
    const unsigned char* p = &rgba[(static_cast<std::size_t>(y) * width + x) * 4];
    return {p[0], p[1], p[2], 255};
  }
};

// A file that cannot be loaded gives an image without pixels, so the caller checks the size before
// it reads any.
Image load_png(const std::filesystem::path& file) {
  Image image;
  int channels = 0;
  // The final 4 asks for four channels whatever the file stores, which the pixel arithmetic in
  // at() relies on.
  unsigned char* data = stbi_load(file.string().c_str(), &image.width, &image.height, &channels, 4);
  if (!data) return image;
  image.rgba.assign(data, data + static_cast<std::size_t>(image.width) * image.height * 4);
  stbi_image_free(data);
  return image;
}

// Counts the pixels whose red, green and blue each differ from the colour by at most the
// tolerance. The rectangle is cut to the image, and its right and bottom edges are excluded, so
// neighbouring row bands share no pixels.
int count_near(const Image& image, float x0, float y0, float x1, float y1, Color32 color,
               int tolerance) {
  int n = 0;
  for (int y = std::max(static_cast<int>(y0), 0); y < std::min(static_cast<int>(y1), image.height);
       ++y) {
    for (int x = std::max(static_cast<int>(x0), 0);
         x < std::min(static_cast<int>(x1), image.width); ++x) {
      const Color32 c = image.at(x, y);
      if (std::abs(c.r - color.r) <= tolerance && std::abs(c.g - color.g) <= tolerance &&
          std::abs(c.b - color.b) <= tolerance) {
        ++n;
      }
    }
  }
  return n;
}

WatchlistSymbol row(std::string token, std::string ticker, std::string exchange, bool on) {
  WatchlistSymbol r;
  r.broker_token = std::move(token);
  r.amibroker_symbol = std::move(ticker);
  r.exchange = std::move(exchange);
  r.instrument_type = "EQUITY";
  r.enabled = on;
  return r;
}

// High and low are derived so that they always enclose both prices: 2512.35 against 2487.10 gives
// a high of 2515.60 and a low of 2485.60.
LiveTick tick(std::string symbol, double last, double close, std::uint64_t volume) {
  LiveTick t;
  t.symbol = std::move(symbol);
  t.time = "10:42:17";
  t.date = "2024-01-10";
  t.last_price = last;
  t.close = close;
  t.open = close;
  t.high = std::max(last, close) + 3.25;
  t.low = std::min(last, close) - 1.5;
  t.volume = volume;
  t.open_interest = 0;
  return t;
}

// The ticker comes before the broker's symbol. All parameters are strings, so swapping two of them
// compiles without a warning.
InstrumentRecord instrument(std::string token, std::string symbol, std::string broker_symbol,
                            std::string name, std::string exchange, std::string type) {
  InstrumentRecord r;
  r.broker_token = std::move(token);
  r.amibroker_symbol = std::move(symbol);
  r.broker_symbol = std::move(broker_symbol);
  r.name = std::move(name);
  r.exchange = std::move(exchange);
  r.instrument_type = std::move(type);
  r.lot_size = 1;
  return r;
}

TEST(WatchlistScreenshot, RowsTicksAndSuggestions) {
  WindowOptions options;
  options.title = "Tarvine watchlist test";
  auto shell = WindowShell::open(options);
  if (!shell) GTEST_SKIP() << "no display: " << shell.error();
  const auto dir = look_test::fresh_temp_dir();
  auto created = FeederApp::create(look_test::test_services(dir, shell->get()));
  ASSERT_TRUE(created) << created.error();
  // The application stays owned by `created`, which must outlive this reference.
  FeederApp& app = **created;

  // The order is fixed by the checks below: row 0 rises, row 1 falls and row 2 has no close. The
  // last two rows get no tick.
  app.config.watchlist = {row("2885", "RELIANCE", "NSE_EQ", true),
                          row("11536", "TCS", "NSE_EQ", true),
                          row("35001", "NIFTY-I", "NSE_FO", true),
                          row("1594", "INFY", "NSE_EQ", false),
                          row("", "BANKNIFTY-I", "NSE_FO", true)};
  app.bar_store->apply_tick(tick("RELIANCE", 2512.35, 2487.10, 1234567));  // up
  app.bar_store->apply_tick(tick("TCS", 3688.0, 3702.45, 402311));         // down
  app.bar_store->apply_tick(tick("NIFTY-I", 24350.5, 0.0, 9876));          // no close
  app.apply_scrip_master({
      instrument("2885", "RELIANCE", "RELIANCE-EQ", "Reliance Industries", "NSE_EQ", "EQUITY"),
      instrument("500325", "RELIANCE.BO", "RELIANCE", "Reliance Industries", "BSE_EQ", "EQUITY"),
      instrument("35002", "RELIANCE24JANFUT", "RELIANCE-Jan2024-FUT", "RELIANCE", "NSE_FO",
                 "FUTSTK"),
  });
  app.quick_add_query = "RELIANCE";
  app.stream_status = StreamStatus::connected();
  app.selected_tab = MainTab::LiveWatchlist;

  struct Shot {
    ThemeMode mode;
    bool compact;
    const char* query;
    const char* name;
  };
  // The compact shot has an empty query, so it shows the table without suggestions.
  const Shot shots[] = {
      {ThemeMode::light, false, "RELIANCE", "watchlist_light.png"},
      {ThemeMode::dark, false, "RELIANCE", "watchlist_dark.png"},
      {ThemeMode::light, true, "", "watchlist_compact.png"},
  };
  for (const Shot& shot : shots) {
    const ThemeMode mode = shot.mode;
    app.config.theme_mode = mode;
    app.config.compact_density = shot.compact;
    app.quick_add_query = shot.query;
    // Must come after the settings above, so that this shot gets its own look and not that of the
    // shot before.
    apply_look(app);
    const std::string name = shot.name;
    SCOPED_TRACE(name);
    const std::filesystem::path file = std::filesystem::current_path() / name;
    // The picture has to be written before it is loaded below, and the window and table lookups
    // use the ImGui state this run leaves behind.
    ASSERT_TRUE((*shell)->run([&app] { app.update(); }, ScreenshotRequest{file, 6}));
    const Image image = load_png(file);
    // Table positions are used directly as pixel positions, which holds only when the image has
    // the expected size.
    ASSERT_EQ(image.width, 1280);
    ASSERT_EQ(image.height, 680);
    const ThemePalette p = build_theme_palette(mode, app.config.accent_color);

    ImGuiWindow* central = ImGui::FindWindowByName("##tarvine_central");
    ASSERT_NE(central, nullptr);
    // A length of 0 makes ImHashStr read up to the terminating null.
    ImGuiTable* table = ImGui::TableFindByID(ImHashStr(kWatchlistTableId, 0, central->ID));
    ASSERT_NE(table, nullptr);
    // The 30 points skip the header, so the bands start at the first body row. This and the row
    // heights repeat the values of the table's layout and must change with it.
    const float top = table->OuterRect.Min.y + 30.0f;
    const float row_h = shot.compact ? 27.0f : 32.0f;
    const auto row_band = [&](int r) { return std::pair{top + row_h * r, top + row_h * (r + 1)}; };
    // From the left edge of LTP to the right edge of Change %, the two columns that carry the rise
    // or fall colour.
    const auto [ltp_x0, ltp_x1] = std::pair{table->Columns[4].MinX, table->Columns[5].MaxX};
    // Up in the success colour, down in the danger colour, no close in plain text.
    auto [y0, y1] = row_band(0);
    // Smoothed glyph edges blend with the background, so the tolerance is wide and only a small
    // number of matching pixels is asked for.
    EXPECT_GT(count_near(image, ltp_x0, y0, ltp_x1, y1, p.success_text, 40), 10);
    std::tie(y0, y1) = row_band(1);
    EXPECT_GT(count_near(image, ltp_x0, y0, ltp_x1, y1, p.danger_text, 40), 10);
    std::tie(y0, y1) = row_band(2);
    // No pixel may match here, so the tolerance is tighter to keep blended plain text from
    // counting as a colour.
    EXPECT_EQ(count_near(image, ltp_x0, y0, ltp_x1, y1, p.success_text, 20), 0);
    EXPECT_EQ(count_near(image, ltp_x0, y0, ltp_x1, y1, p.danger_text, 20), 0);
    // The first body row is striped, the second is not.
    const float stripe_x = table->Columns[12].MaxX - 4.0f;
    // A patch of 2 by 2 pixels near the right edge must hold no bare card colour. The tolerance is
    // only 1 because a stripe may differ little from the card.
    EXPECT_EQ(count_near(image, stripe_x - 2, top + 2, stripe_x, top + 4, p.card, 1), 0);
    // The Remove button: its fill, and its small text.
    std::tie(y0, y1) = row_band(0);
    const float action_x0 = table->Columns[12].MinX, action_x1 = table->Columns[12].MaxX;
    // A flat fill matches almost exactly and covers many pixels, while the small label needs a
    // loose tolerance and yields few.
    EXPECT_GT(count_near(image, action_x0, y0, action_x1, y1, p.danger_bg, 3), 200);
    EXPECT_GT(count_near(image, action_x0, y0, action_x1, y1, p.danger_text, 70), 4);
  }
  std::error_code ec;
  // The error code overload keeps a failed cleanup from throwing. The pictures lie in the working
  // directory, not in this folder, and remain.
  std::filesystem::remove_all(dir, ec);
}

}  // namespace
}  // namespace tarvine
