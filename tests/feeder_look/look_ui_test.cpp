// The panels in headless frames: their buttons reach the application, the
// Appearance Studio saves once per real change, the log list follows new
// lines and Clear Logs empties only the log.
#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "feeder/theme/palette.h"
#include "feeder/theme/text_styles.h"
#include "tests/feeder_look/look_fixture.h"

namespace tarvine::look_test {
namespace {

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST_F(HeadlessLook, PanelsStackAndTheStripLiesOnTop) {
  EXPECT_GT(app_->layout.header_height, 35.0f);
  EXPECT_GT(app_->layout.tab_bar_height, 26.0f);
  EXPECT_GT(app_->layout.status_height, 24.0f);
  EXPECT_LT(app_->layout.header_height + app_->layout.tab_bar_height + app_->layout.status_height,
            200.0f);
  for (const char* name : {kHeader, kTabBar, kStatusBar, kCentral}) {
    ImGuiWindow* window = ImGui::FindWindowByName(name);
    ASSERT_NE(window, nullptr) << name;
    EXPECT_GT(window->DrawList->VtxBuffer.Size, 0) << name;
  }
  // The strip: the last 8 foreground vertices, primary to the danger text.
  const ImDrawList* fg = ImGui::GetForegroundDrawList();
  ASSERT_GE(fg->VtxBuffer.Size, 8);
  const ThemePalette p = build_theme_palette(app_->config.theme_mode, app_->config.accent_color);
  const ImDrawVert* v = fg->VtxBuffer.Data + fg->VtxBuffer.Size - 8;
  EXPECT_EQ(v[0].col, to_imgui(p.primary));
  EXPECT_EQ(v[2].col, to_imgui(p.accent));
  EXPECT_EQ(v[4].col, to_imgui(p.violet));
  EXPECT_EQ(v[7].col, to_imgui(p.danger_text));
  EXPECT_FLOAT_EQ(v[1].pos.y - v[0].pos.y, 2.5f);
  EXPECT_FLOAT_EQ(v[6].pos.x - v[0].pos.x, 1280.0f);
}

TEST_F(HeadlessLook, HeaderButtonsReachTheApplication) {
  press(kHeader, "###theme");
  EXPECT_TRUE(app_->appearance_open);
  frames(1);
  press(kHeader, "###theme");
  EXPECT_FALSE(app_->appearance_open);

  // No token: the start is refused and Broker Setup is shown.
  press(kHeader, "\xE2\x96\xB6 Start Live Feed");
  EXPECT_EQ(app_->selected_tab, MainTab::BrokerSetup);
  EXPECT_EQ(app_->last_status,
            "Cannot start feed: DhanHQ Access Token is empty. Go to 'Broker Setup' first.");
}

TEST_F(HeadlessLook, TabButtonsSelectTheirTab) {
  press(kTabBar, "###tab4");
  EXPECT_EQ(app_->selected_tab, MainTab::ActivityLogs);
  press(kTabBar, "###tab2");
  EXPECT_EQ(app_->selected_tab, MainTab::ScripExplorer);
}

TEST_F(HeadlessLook, StudioSavesExactlyOncePerChange) {
  app_->appearance_open = true;
  frames(2);
  std::filesystem::remove(config_file());
  const ThemeMode mode = app_->config.theme_mode;
  ASSERT_EQ(mode, ThemeMode::light);

  // The chip and the pill already selected change nothing and save nothing.
  press(kStudio, "Light");
  press(kStudio, "\xE2\x97\x8F Cyan");
  // The density row lies below the window's fixed height.
  ImGui::SetScrollY(ImGui::FindWindowByName(kStudio), 10000.0f);
  frames(1);
  press(kStudio, "Comfortable");
  frames(2);
  EXPECT_FALSE(std::filesystem::exists(config_file()));
  EXPECT_EQ(app_->config.theme_mode, ThemeMode::light);

  // Compact: saved in the frame of the click, the spacing follows at once.
  press(kStudio, "Compact");
  EXPECT_TRUE(app_->config.compact_density);
  ASSERT_TRUE(std::filesystem::exists(config_file()));
  EXPECT_NE(read_file(config_file()).find("\"compact_density\": true"), std::string::npos);
  EXPECT_FLOAT_EQ(ImGui::GetStyle().ItemSpacing.x, 8.0f);
  EXPECT_FLOAT_EQ(ImGui::GetStyle().ItemSpacing.y, 6.0f);
  std::filesystem::remove(config_file());
  frames(3);
  EXPECT_FALSE(std::filesystem::exists(config_file()));
  ImGui::SetScrollY(ImGui::FindWindowByName(kStudio), 0.0f);
  frames(1);

  // Dark restyles in the same frame; rose follows in the dark shade.
  press(kStudio, "Dark");
  EXPECT_EQ(app_->config.theme_mode, ThemeMode::dark);
  const ThemePalette dark = build_theme_palette(ThemeMode::dark, AccentColor::cyan);
  EXPECT_EQ(ImGui::ColorConvertFloat4ToU32(ImGui::GetStyle().Colors[ImGuiCol_WindowBg]),
            to_imgui(dark.surface));
  EXPECT_TRUE(std::filesystem::exists(config_file()));
  std::filesystem::remove(config_file());
  press(kStudio, "\xE2\x97\x8F Rose");
  EXPECT_EQ(app_->config.accent_color, AccentColor::rose);
  EXPECT_NE(read_file(config_file()).find("\"accent_color\": \"rose\""), std::string::npos);

  // The close button's flag is the theme button's flag.
  app_->appearance_open = false;
  frames(1);
  EXPECT_EQ(ImGui::FindWindowByName(kStudio)->Active, false);
}

TEST_F(HeadlessLook, ClearLogsEmptiesOnlyTheLog) {
  app_->selected_tab = MainTab::ActivityLogs;
  app_->log("[SUCCESS] something worked");
  frames(2);
  const std::string status = app_->last_status;
  ASSERT_FALSE(app_->log_lines.empty());
  press(kCentral, "Clear Logs");
  EXPECT_TRUE(app_->log_lines.empty());
  EXPECT_EQ(app_->last_status, status);
  app_->log("next line");
  frames(1);
  EXPECT_EQ(app_->log_lines.size(), 1u);
}

ImGuiWindow* log_list_window() {
  ImGuiWindow* central = ImGui::FindWindowByName(kCentral);
  if (!central) return nullptr;
  const ImGuiID id = ImHashStr("##activity_log", 0, central->ID);
  const std::string name = fmt::format("{}/{}_{:08X}", kCentral, "##activity_log", id);
  return ImGui::FindWindowByName(name.c_str());
}

TEST_F(HeadlessLook, LogListFollowsNewLinesUntilScrolledUp) {
  app_->selected_tab = MainTab::ActivityLogs;
  for (int i = 0; i < 200; ++i) app_->log(fmt::format("line {}", i));
  frames(3);
  ImGuiWindow* list = log_list_window();
  ASSERT_NE(list, nullptr);
  ASSERT_GT(list->ScrollMax.y, 0.0f);
  EXPECT_FLOAT_EQ(list->Scroll.y, list->ScrollMax.y);

  for (int i = 0; i < 20; ++i) app_->log(fmt::format("more {}", i));
  frames(2);
  EXPECT_FLOAT_EQ(list->Scroll.y, list->ScrollMax.y);

  // Scrolled up by the user: new lines no longer pull the view down.
  ImGui::SetScrollY(list, 0.0f);
  frames(1);
  for (int i = 0; i < 20; ++i) app_->log(fmt::format("later {}", i));
  frames(2);
  EXPECT_FLOAT_EQ(list->Scroll.y, 0.0f);
}

TEST_F(HeadlessLook, LookInstallsEveryFamilyAndTheLogo) {
  ImFontAtlas* atlas = ImGui::GetIO().Fonts;
  ASSERT_GE(atlas->Fonts.Size, 20);
  // Every symbol the window writes has a glyph in the body font.
  for (ImWchar c : {0x25CF, 0x25D0, 0x25B6, 0x25A0, 0x26A1, 0x2713, 0x2715, 0x2197, 0x2192,
                    0x2B07, 0x2014, 0x00B7, 0x2022, 0x2026, 0x00D7, 0x2212, 0x25CB}) {
    EXPECT_NE(atlas->Fonts[0]->FindGlyphNoFallback(c), nullptr) << std::hex << c;
  }
  // The logo glyph carries painted pixels.
  const ImFontGlyph* logo = atlas->Fonts[0]->FindGlyphNoFallback(0xE000);
  ASSERT_NE(logo, nullptr);
  unsigned char* pixels = nullptr;
  int w = 0, h = 0;
  atlas->GetTexDataAsRGBA32(&pixels, &w, &h);
  const int x = static_cast<int>((logo->U0 + logo->U1) * 0.5f * w);
  const int y = static_cast<int>((logo->V0 + logo->V1) * 0.5f * h);
  EXPECT_EQ(pixels[(y * w + x) * 4 + 3], 255);
}

}  // namespace
}  // namespace tarvine::look_test
