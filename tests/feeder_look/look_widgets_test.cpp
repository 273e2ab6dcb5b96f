// The button routines and the dashboard card in headless frames: each state
// draws its own fill, a disabled button is faded and ignores clicks, and the
// card's bar sits along its left edge.
#include <functional>

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "feeder/theme/fonts.h"
#include "feeder/theme/palette.h"
#include "feeder/theme/text_styles.h"
#include "feeder/widgets/buttons.h"
#include "feeder/widgets/status_card.h"

namespace tarvine {
namespace {

// Fixture that gives each test its own ImGui context, fonts and style, with no window system
// behind it. A test sets the mouse in the IO, calls frame() to draw one widget, then reads the
// widget's rectangle from last_min_ and last_max_ and its colours from the window's vertex list.
class WidgetFrames : public ::testing::Test {
 protected:
  void SetUp() override {
    context_ = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    // Without an ini file no saved window state is read or written, so runs cannot influence each
    // other.
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(800.0f, 600.0f);
    install_fonts(*io.Fonts);
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    // Fetching the texture builds the atlas, which NewFrame needs because no renderer backend does
    // it here. The pixels themselves are not used.
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    apply_text_styles(palette_, false);
  }
  void TearDown() override { ImGui::DestroyContext(context_); }

  // One frame of a plain window at the origin holding `body`.
  void frame(const std::function<void()>& body) {
    ImGui::GetIO().DeltaTime = 1.0f / 60.0f;
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
    ImGui::SetNextWindowSize(ImVec2(600.0f, 400.0f));
    ImGui::Begin("widgets", nullptr,
                 ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize);
    body();
    // These return the rectangle of the last item submitted, so they must run before End, and the
    // widget under test must be the last thing `body` draws.
    last_min_ = ImGui::GetItemRectMin();
    last_max_ = ImGui::GetItemRectMax();
    ImGui::End();
    ImGui::Render();
  }

  // Matches the packed colour exactly, alpha included, so a faded or blended variant counts as a
  // different colour. Call it after frame(), while the window still holds that frame's vertices.
  static int vertices_of(ImU32 color) {
    ImGuiWindow* window = ImGui::FindWindowByName("widgets");
    int n = 0;
    for (const ImDrawVert& v : window->DrawList->VtxBuffer) n += v.col == color ? 1 : 0;
    return n;
  }

  ThemePalette palette_ = build_theme_palette(ThemeMode::dark, AccentColor::emerald);
  const UiScale px{1.0f};
  ImGuiContext* context_ = nullptr;
  ImVec2 last_min_, last_max_;
};

TEST_F(WidgetFrames, EachStateDrawsItsOwnFill) {
  const ButtonLook look = filled_look(palette_, palette_.primary, palette_.on_primary);
  bool clicked = false;
  // Overwritten in each frame, so `clicked` tells only about the latest one.
  auto button = [&] { clicked = filled_button(px, palette_, "Start", palette_.primary, palette_.on_primary); };
  ImGuiIO& io = ImGui::GetIO();

  // Inside the 600 by 400 window but away from the button, which gives the idle state.
  io.MousePos = ImVec2(500.0f, 300.0f);
  frame(button);
  frame(button);
  EXPECT_GT(vertices_of(to_imgui(look.fill)), 0);
  EXPECT_EQ(vertices_of(to_imgui(look.hover_fill)), 0);
  // The aim comes from the rectangle just drawn, so it follows the label's width and the padding.
  const ImVec2 centre((last_min_.x + last_max_.x) * 0.5f, (last_min_.y + last_max_.y) * 0.5f);
  EXPECT_FLOAT_EQ(last_max_.x - last_min_.x,
                  button_width("Start") /* text plus 12-point padding each side */);

  io.MousePos = centre;
  frame(button);
  frame(button);
  EXPECT_GT(vertices_of(to_imgui(look.hover_fill)), 0);
  EXPECT_GT(vertices_of(to_imgui(look.hover_stroke.color)), 0);
  EXPECT_FALSE(clicked);

  io.MouseDown[0] = true;
  frame(button);
  frame(button);
  EXPECT_GT(vertices_of(to_imgui(look.pressed_fill)), 0);
  // The click is reported in the frame of the release and has to be checked before another frame
  // overwrites it.
  io.MouseDown[0] = false;
  frame(button);
  EXPECT_TRUE(clicked);
}

TEST_F(WidgetFrames, DisabledButtonIsFadedAndIgnoresClicks) {
  const ButtonLook look = filled_look(palette_, palette_.danger, kWhite);
  bool clicked = false;
  auto button = [&] {
    ImGui::BeginDisabled(true);
    // Accumulates over the frames, so a click reported in any of them fails the test.
    clicked = clicked || filled_button(px, palette_, "Stop", palette_.danger, kWhite);
    ImGui::EndDisabled();
  };
  ImGuiIO& io = ImGui::GetIO();
  io.MousePos = ImVec2(500.0f, 300.0f);
  frame(button);
  io.MousePos = ImVec2((last_min_.x + last_max_.x) * 0.5f, (last_min_.y + last_max_.y) * 0.5f);
  // A complete click: two frames held down, then two released.
  for (bool down : {true, true, false, false}) {
    io.MouseDown[0] = down;
    frame(button);
  }
  EXPECT_FALSE(clicked);
  EXPECT_GT(vertices_of(to_imgui(scale(look.fill, 0.55f))), 0);
  EXPECT_EQ(vertices_of(to_imgui(look.fill)), 0);
  EXPECT_EQ(vertices_of(to_imgui(look.hover_fill)), 0);
}

TEST_F(WidgetFrames, TintedButtonOverTransparentFillHoversToTheTint) {
  const Color32 tint = palette_.accent;
  auto button = [&] {
    tinted_button(px, "Telegram", {11.0f, FontFamily::Proportional}, palette_.text_muted, kTransparent,
                  {1.0f, palette_.border_strong}, tint, 8.0f);
  };
  ImGuiIO& io = ImGui::GetIO();
  io.MousePos = ImVec2(500.0f, 300.0f);
  frame(button);
  io.MousePos = ImVec2((last_min_.x + last_max_.x) * 0.5f, (last_min_.y + last_max_.y) * 0.5f);
  frame(button);
  frame(button);
  // The fill passed in is transparent, so this colour can come only from the hover state.
  EXPECT_GT(vertices_of(to_imgui(scale(tint, 0.12f))), 0);
}

TEST_F(WidgetFrames, StatusCardKeepsItsWidthAndLeftBar) {
  // The loop below finds the bar's vertices by this colour.
  const Color32 bar = rgb(0x123456);
  auto card = [&] {
    status_card(px, palette_, false, "FEED", "Live", "2 symbols", palette_.success_text, bar, 180.0f);
  };
  frame(card);
  frame(card);
  // 180 points of column plus 14 + 14 of margins.
  EXPECT_GE(last_max_.x - last_min_.x, 208.0f);
  ImGuiWindow* window = ImGui::FindWindowByName("widgets");
  // The bounds start inverted so that the first match replaces them. With no match they stay at
  // 1e9 and the checks below fail.
  float min_x = 1e9f, max_x = -1e9f, min_y = 1e9f, max_y = -1e9f;
  for (const ImDrawVert& v : window->DrawList->VtxBuffer) {
    if (v.col != to_imgui(bar)) continue;
    min_x = std::min(min_x, v.pos.x);
    max_x = std::max(max_x, v.pos.x);
    min_y = std::min(min_y, v.pos.y);
    max_y = std::max(max_y, v.pos.y);
  }
  // The bar spans 1 to 4 pixels from the card's left edge, so it is 3 wide, and stops 10 short of
  // the top and bottom. The tolerance leaves room for edge smoothing.
  EXPECT_NEAR(min_x, last_min_.x + 1.0f, 0.75f);
  EXPECT_NEAR(max_x, last_min_.x + 4.0f, 0.75f);
  EXPECT_NEAR(min_y, last_min_.y + 10.0f, 0.75f);
  EXPECT_NEAR(max_y, last_max_.y - 10.0f, 0.75f);
}

}  // namespace
}  // namespace tarvine
