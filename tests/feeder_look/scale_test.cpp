// Display scaling: at 1.5 the window is the 1.0 window scaled by 1.5, with
// fonts rasterised at the scaled size; at 1.0 nothing moves. Headless frames
// over a real application object, plus the plain scale rules.
#include <cmath>
#include <cstdio>
#include <cstring>

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "feeder/assets/image_scale.h"
#include "feeder/theme/fonts.h"
#include "feeder/theme/text_styles.h"
#include "feeder/theme/ui_scale.h"
#include "tests/feeder_look/look_fixture.h"

namespace tarvine::look_test {
namespace {

TEST(UiScaleRules, ReportedScales) {
  struct Case {
    float reported, expected;
  };
  // Zero, negative and non-finite reports fall back to 1. Other values are held between 0.5 and 4,
  // so 0.3 becomes 0.5 and 9 becomes 4.
  const Case cases[] = {{1.0f, 1.0f}, {1.5f, 1.5f},  {1.25f, 1.25f}, {2.0f, 2.0f},
                        {0.0f, 1.0f}, {-2.0f, 1.0f}, {NAN, 1.0f},    {INFINITY, 1.0f},
                        {0.3f, 0.5f}, {9.0f, 4.0f}};
  for (const Case& c : cases) EXPECT_EQ(ui_scale_for(c.reported), c.expected) << c.reported;
  // Systems that count windows in points already scale the framebuffer.
  EXPECT_EQ(window_ui_scale(2.0f, 2.0f), 1.0f);
  // Here the framebuffer is not scaled, so the whole 1.5 is left for the interface. A NaN in the
  // second argument gives the same result.
  EXPECT_EQ(window_ui_scale(1.5f, 1.0f), 1.5f);
  EXPECT_EQ(window_ui_scale(1.5f, NAN), 1.5f);
  // Both products are whole numbers, 1920 and 850, so these checks do not settle how a fraction is
  // rounded.
  EXPECT_EQ(scaled_pixels(1280.0f, 1.5f), 1920);
  EXPECT_EQ(scaled_pixels(680.0f, 1.25f), 850);
}

// Every member of the style, compared by value (a byte compare would read
// the padding between members, which holds whatever the stack had).
bool same_style(const ImGuiStyle& a, const ImGuiStyle& b) {
  const auto v = [](ImVec2 x, ImVec2 y) { return x.x == y.x && x.y == y.y; };
  // The comparison is exact, with no tolerance. The list is kept by hand, so a member added to
  // ImGuiStyle has to be added here too. Colors can be compared as bytes because it is an array of
  // plain floats without padding.
  return a.Alpha == b.Alpha && a.DisabledAlpha == b.DisabledAlpha && v(a.WindowPadding, b.WindowPadding) &&
         a.WindowRounding == b.WindowRounding && a.WindowBorderSize == b.WindowBorderSize &&
         v(a.WindowMinSize, b.WindowMinSize) && v(a.WindowTitleAlign, b.WindowTitleAlign) &&
         a.WindowMenuButtonPosition == b.WindowMenuButtonPosition && a.ChildRounding == b.ChildRounding &&
         a.ChildBorderSize == b.ChildBorderSize && a.PopupRounding == b.PopupRounding &&
         a.PopupBorderSize == b.PopupBorderSize && v(a.FramePadding, b.FramePadding) &&
         a.FrameRounding == b.FrameRounding && a.FrameBorderSize == b.FrameBorderSize &&
         v(a.ItemSpacing, b.ItemSpacing) && v(a.ItemInnerSpacing, b.ItemInnerSpacing) &&
         v(a.CellPadding, b.CellPadding) && v(a.TouchExtraPadding, b.TouchExtraPadding) &&
         a.IndentSpacing == b.IndentSpacing && a.ColumnsMinSpacing == b.ColumnsMinSpacing &&
         a.ScrollbarSize == b.ScrollbarSize && a.ScrollbarRounding == b.ScrollbarRounding &&
         a.GrabMinSize == b.GrabMinSize && a.GrabRounding == b.GrabRounding &&
         a.LogSliderDeadzone == b.LogSliderDeadzone && a.TabRounding == b.TabRounding &&
         a.TabBorderSize == b.TabBorderSize && a.TabMinWidthForCloseButton == b.TabMinWidthForCloseButton &&
         a.ColorButtonPosition == b.ColorButtonPosition && v(a.ButtonTextAlign, b.ButtonTextAlign) &&
         v(a.SelectableTextAlign, b.SelectableTextAlign) && v(a.DisplayWindowPadding, b.DisplayWindowPadding) &&
         v(a.DisplaySafeAreaPadding, b.DisplaySafeAreaPadding) && a.MouseCursorScale == b.MouseCursorScale &&
         a.AntiAliasedLines == b.AntiAliasedLines && a.AntiAliasedLinesUseTex == b.AntiAliasedLinesUseTex &&
         a.AntiAliasedFill == b.AntiAliasedFill && a.CurveTessellationTol == b.CurveTessellationTol &&
         a.CircleTessellationMaxError == b.CircleTessellationMaxError &&
         std::memcmp(a.Colors, b.Colors, sizeof a.Colors) == 0;
}

TEST(UiScaleRules, StyleAtOneIsUntouchedAndAtOneAndAHalfScaledUnrounded) {
  const ThemePalette p = build_theme_palette(ThemeMode::dark, AccentColor::cyan);
  const ImGuiStyle base = build_style(p, false);
  // Passing 1.0 explicitly must equal leaving the argument out, which ties the default to the
  // unscaled style.
  const ImGuiStyle same = build_style(p, false, 1.0f);
  EXPECT_TRUE(same_style(base, same));
  const ImGuiStyle big = build_style(p, false, 1.5f);
  // ImGui's own ScaleAllSizes truncates to whole pixels and would lose the 0.75. The literals that
  // follow also fix the unscaled values: 10 for the spacing, 14 for the padding, 10 for the
  // rounding and 1 for the border.
  EXPECT_FLOAT_EQ(big.FramePadding.y, base.FramePadding.y * 1.5f);  // 6.5 -> 9.75, not 9
  EXPECT_FLOAT_EQ(big.ItemSpacing.x, 15.0f);
  EXPECT_FLOAT_EQ(big.WindowPadding.x, 21.0f);
  EXPECT_FLOAT_EQ(big.FrameRounding, 15.0f);
  EXPECT_FLOAT_EQ(big.FrameBorderSize, 1.5f);
  EXPECT_FLOAT_EQ(big.ScrollbarSize, base.ScrollbarSize * 1.5f);
  // Colours do not scale.
  EXPECT_EQ(std::memcmp(big.Colors, base.Colors, sizeof base.Colors), 0);
}

TEST(UiScaleRules, LogoAndIconImagesAtTheScaledPixelSize) {
  auto logo = logo_pixels(51, 44);
  ASSERT_TRUE(logo) << logo.error();
  EXPECT_EQ(logo->width, 51);
  EXPECT_EQ(logo->height, 44);
  // The mark's middle is opaque; the corners of the rounded tile are not.
  EXPECT_EQ(logo->pixels[(22 * 51 + 25) * 4 + 3], 255);
  // A zero target side and an empty source image must both come back as failures rather than as an
  // empty image.
  EXPECT_FALSE(resize_image(*logo, 0, 10));
  EXPECT_FALSE(resize_image(RgbaImage{}, 10, 10));

  const std::vector<RgbaImage> at_one = window_icon_images(1.0f);
  ASSERT_EQ(at_one.size(), 1u);  // the 48-pixel PNG alone, as before
  EXPECT_EQ(at_one[0].width, 48);
  const std::vector<RgbaImage> at_150 = window_icon_images(1.5f);
  std::vector<int> sides;
  for (const RgbaImage& image : at_150) sides.push_back(image.width);
  // The order counts: the 48-pixel image stays first and the scaled sizes follow, 24 being 16
  // times 1.5 and 72 being 48 times 1.5.
  EXPECT_EQ(sides, (std::vector<int>{48, 24, 72}));
}

// The rectangles the test compares, read after a frame.
struct Layout {
  float header = 0, tab_bar = 0, status = 0;
  // ImVec2 starts at zero, so these stay zero when measure() does not find the window.
  ImVec2 studio_pos, studio_size;
  ImVec2 central_pos, central_size;
  float body_font = 0, heading_font = 0;
};

// Adds a measurement to the headless application: bring it to a scale, let the frames settle, and
// copy the resulting sizes out. The copies stay valid when the same application is rescaled again,
// so one test can compare several scales.
class ScaledWindow : public HeadlessLook {
 protected:
  Layout measure(float scale) {
    // Comes before the atlas is fetched, because the fonts change with the scale and the next
    // frame needs them built.
    app_->rescale(scale);
    ImGuiIO& io = ImGui::GetIO();
    // The display grows by the same factor, so the window remains 1280 by 680 points and only the
    // pixel count changes.
    io.DisplaySize = ImVec2(1280.0f * scale, 680.0f * scale);
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    app_->appearance_open = true;
    // ImGui sizes windows from content measured in an earlier frame, so a single frame after the
    // rescale could still show old sizes.
    frames(4);
    Layout l;
    l.header = app_->layout.header_height;
    l.tab_bar = app_->layout.tab_bar_height;
    l.status = app_->layout.status_height;
    ImGuiWindow* studio = ImGui::FindWindowByName(kStudio);
    ImGuiWindow* central = ImGui::FindWindowByName(kCentral);
    // ASSERT macros need a function returning void, so a missing window is recorded here and the
    // guards below avoid the null pointer.
    EXPECT_TRUE(studio && central);
    if (studio) {
      l.studio_pos = studio->Pos;
      l.studio_size = studio->Size;
    }
    if (central) {
      l.central_pos = central->Pos;
      l.central_size = central->Size;
    }
    l.body_font = font_for(kBodyStyle)->FontSize;
    l.heading_font = font_for(kHeadingStyle)->FontSize;
    return l;
  }
};

TEST_F(ScaledWindow, AtOneAndAHalfEverythingIsOneAndAHalfTimesAsLarge) {
  const Layout one = measure(1.0f);
  const Layout big = measure(1.5f);
  std::printf("header %.1f -> %.1f, tab bar %.1f -> %.1f, status %.1f -> %.1f, studio %.1fx%.1f -> %.1fx%.1f\n",
              one.header, big.header, one.tab_bar, big.tab_bar, one.status, big.status,
              one.studio_size.x, one.studio_size.y, big.studio_size.x, big.studio_size.y);
  // One pixel of tolerance covers rounding: a height of 59 would scale to 88.5, which is not a
  // whole pixel.
  auto close_to = [](float scaled, float base, const char* what) {
    EXPECT_NEAR(scaled, base * 1.5f, 1.0f) << what;
  };
  // Fonts are rasterised at the scaled size, not stretched.
  EXPECT_FLOAT_EQ(big.body_font, one.body_font * 1.5f);
  EXPECT_FLOAT_EQ(big.heading_font, one.heading_font * 1.5f);
  EXPECT_FLOAT_EQ(ImGui::GetIO().FontGlobalScale, 1.0f);
  close_to(big.header, one.header, "header");
  close_to(big.tab_bar, one.tab_bar, "tab bar");
  close_to(big.status, one.status, "status bar");
  close_to(big.studio_pos.x, one.studio_pos.x, "studio x");
  close_to(big.studio_pos.y, one.studio_pos.y, "studio y");
  close_to(big.studio_size.x, one.studio_size.x, "studio width");
  close_to(big.studio_size.y, one.studio_size.y, "studio height");
  close_to(big.central_pos.y, one.central_pos.y, "central top");
  // What the three panels leave: their roundings add up.
  EXPECT_NEAR(big.central_size.y, one.central_size.y * 1.5f, 2.0f) << "central height";
  // The logo glyph in the atlas is made at the scaled pixel size.
  const ImFontGlyph* logo = ImGui::GetIO().Fonts->Fonts[0]->FindGlyphNoFallback(0xE000);
  ASSERT_NE(logo, nullptr);
  // 51 is 1.5 times the 34 pixels that the logo is wide at scale 1.
  EXPECT_EQ(logo->X1 - logo->X0, 51.0f);
  EXPECT_EQ(logo->Y1 - logo->Y0, 44.0f);
}

TEST_F(ScaledWindow, BackAtOneNothingHasMoved) {
  const Layout before = measure(1.0f);
  // The result is dropped; only the detour through 1.5 matters. Were sizes multiplied on top of
  // already scaled ones, the next measurement would not return to the first.
  measure(1.5f);
  const Layout after = measure(1.0f);
  // Exact equality, unlike the test above: both measurements use scale 1, so no rounding
  // difference is allowed.
  EXPECT_EQ(after.header, before.header);
  EXPECT_EQ(after.tab_bar, before.tab_bar);
  EXPECT_EQ(after.status, before.status);
  EXPECT_EQ(after.studio_pos.x, before.studio_pos.x);
  EXPECT_EQ(after.studio_size.y, before.studio_size.y);
  EXPECT_EQ(after.body_font, before.body_font);
  const ImFontGlyph* logo = ImGui::GetIO().Fonts->Fonts[0]->FindGlyphNoFallback(0xE000);
  ASSERT_NE(logo, nullptr);
  // Shows that the glyph was made anew at the small size and not kept from the 1.5 atlas.
  EXPECT_EQ(logo->X1 - logo->X0, 34.0f);
}

TEST_F(ScaledWindow, NothingIsClippedAtTheSmallestWindowAtOneAndAHalf) {
  app_->rescale(1.5f);
  ImGuiIO& io = ImGui::GetIO();
  // 1024 by 580 points, which is 1536 by 870 pixels.
  io.DisplaySize = ImVec2(1024.0f * 1.5f, 580.0f * 1.5f);
  unsigned char* pixels = nullptr;
  int w = 0, h = 0;
  io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
  // The panels are checked with each tab selected, since the selection may change what they draw.
  for (MainTab tab : kAllMainTabs) {
    app_->selected_tab = tab;
    // ContentSize is worked out from the previous frame's layout, so the check needs more than one
    // frame after a tab change.
    frames(3);
    for (const char* name : {kHeader, kTabBar, kStatusBar}) {
      ImGuiWindow* panel = ImGui::FindWindowByName(name);
      ASSERT_NE(panel, nullptr) << name;
      // Content that fits: the panel grew to hold it and nothing spills past its width.
      EXPECT_LE(panel->ContentSize.x, panel->Size.x) << name;
      // Half a pixel of slack for a panel edge that falls on a fraction.
      EXPECT_LE(panel->Pos.x + panel->Size.x, io.DisplaySize.x + 0.5f) << name;
    }
    EXPECT_GT(app_->layout.header_height, 0.0f);
    // The three panels together must stay below 435 pixels, which leaves over half the height for
    // the central area.
    EXPECT_LT(app_->layout.header_height + app_->layout.tab_bar_height + app_->layout.status_height,
              io.DisplaySize.y * 0.5f);
  }
}

}  // namespace
}  // namespace tarvine::look_test
