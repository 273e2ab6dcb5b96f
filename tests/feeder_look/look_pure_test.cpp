// The look's plain functions: palette tables, colour operations, button
// looks, the panels' choices, log colours, the top strip and the style.
#include <string>

#include <gtest/gtest.h>

#include "feeder/theme/button_look.h"
#include "feeder/theme/gradient_strip.h"
#include "feeder/theme/log_line_color.h"
#include "feeder/theme/palette.h"
#include "feeder/theme/panel_rules.h"
#include "feeder/theme/text_styles.h"

namespace tarvine {

// GoogleTest finds PrintTo through the namespace of the printed type, so it has to stay outside
// the anonymous namespace below. The int() casts make the channels print as numbers even if their
// type is a character type.
void PrintTo(const Color32& c, std::ostream* os) {
  *os << "rgba(" << int(c.r) << ", " << int(c.g) << ", " << int(c.b) << ", " << int(c.a) << ")";
}

namespace {

// Alpha is applied to the linear value, which is then encoded as sRGB again. For white at alpha
// 22, 22/255 is 0.086 in linear light, which encodes to about 0.325, and 0.325 * 255 gives 83.
// Multiplying the stored channel directly would give 22.
TEST(ColorTest, TranslucentColoursArePremultipliedInLinearLight) {
  // White at alpha 22 keeps much more than 22/255 of its channels.
  EXPECT_EQ(rgba_unmultiplied(255, 255, 255, 22), (Color32{83, 83, 83, 22}));
  // The ends of the range: black has nothing to scale and keeps its alpha, an opaque colour passes
  // through unchanged, and alpha 0 drops the colour channels altogether.
  EXPECT_EQ(rgba_unmultiplied(0, 0, 0, 40), (Color32{0, 0, 0, 40}));
  EXPECT_EQ(rgba_unmultiplied(1, 2, 3, 255), (Color32{1, 2, 3, 255}));
  EXPECT_EQ(rgba_unmultiplied(9, 9, 9, 0), kTransparent);
}

TEST(ColorTest, ScaleAndMixActOnAllFourStoredChannels) {
  struct Case {
    Color32 got;
    Color32 want;
  };
  // In the first row 255 * 0.55 + 0.5 is 140.75, cut to 140, and in the second 250 * 1.15 exceeds
  // the range and stops at 255. The mix row from {0, 1, 2, 3} pins the rounding: 2.5 must become
  // 3, where rounding half to even would give 2. A mix weight above 1 extrapolates, so 200 towards
  // 255 at 2.0 reaches 310 and is capped.
  const Case cases[] = {
      // trunc(channel * k + 0.5), alpha included.
      {scale({100, 200, 255, 255}, 0.55f), {55, 110, 140, 140}},
      {scale({250, 10, 0, 255}, 1.15f), {255, 12, 0, 255}},
      {scale({7, 8, 9, 10}, 0.0f), {0, 0, 0, 0}},
      // round half away from zero, clamped.
      {mix({0, 0, 0, 0}, {255, 255, 255, 255}, 0.5f), {128, 128, 128, 128}},
      {mix({0, 1, 2, 3}, {1, 2, 3, 4}, 0.5f), {1, 2, 3, 4}},
      {mix({10, 20, 30, 255}, {0, 0, 0, 255}, 0.2f), {8, 16, 24, 255}},
      {mix({200, 200, 200, 255}, kWhite, 2.0f), {255, 255, 255, 255}},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(ColorTest, ImGuiColourIsStraightAlpha) {
  // ImGui's default packing has alpha in the top byte and red in the lowest, so 0x047857 reads
  // backwards as 57 78 04.
  EXPECT_EQ(to_imgui(rgb(0x047857)), 0xFF577804u);
  // Alpha is undone by plain division of the stored channels, not in linear light. 83 * 255 / 22
  // is about 962, so the cap at 255 is what brings white back.
  EXPECT_EQ(to_imgui({83, 83, 83, 22}), 0x16FFFFFFu);  // premultiplied white at alpha 22
  const std::uint32_t faded = to_imgui({50, 100, 0, 128});
  EXPECT_EQ(faded >> 24, 128u);
  EXPECT_EQ(faded & 0xFF, 100u);         // 50 * 255 / 128
  EXPECT_EQ((faded >> 8) & 0xFF, 199u);  // 100 * 255 / 128
  // Alpha 0 has no straight colour to recover, so the result must be 0 without a division by
  // alpha.
  EXPECT_EQ(to_imgui(kTransparent), 0u);
}

TEST(PaletteTest, TablesPerMode) {
  // The pointer to member lets one table check different palette fields; a new field needs just
  // another row.
  struct Case {
    ThemeMode mode;
    Color32 ThemePalette::*field;
    Color32 want;
  };
  const Case cases[] = {
      {ThemeMode::light, &ThemePalette::app_bg, rgb(0xeef2f7)},
      {ThemeMode::light, &ThemePalette::surface, rgb(0xffffff)},
      {ThemeMode::light, &ThemePalette::control, rgb(0xf1f5f9)},
      {ThemeMode::light, &ThemePalette::text_faint, rgb(0x5b6a80)},
      {ThemeMode::light, &ThemePalette::primary, rgb(0x047857)},
      {ThemeMode::light, &ThemePalette::on_primary, rgb(0xffffff)},
      {ThemeMode::light, &ThemePalette::warning_text, rgb(0x92400e)},
      {ThemeMode::light, &ThemePalette::danger_bg, rgb(0xfee2e2)},
      {ThemeMode::light, &ThemePalette::border, rgba_unmultiplied(15, 23, 42, 24)},
      {ThemeMode::light, &ThemePalette::halo_indigo, rgba_unmultiplied(99, 102, 241, 12)},
      {ThemeMode::dark, &ThemePalette::app_bg, rgb(0x0f172a)},
      {ThemeMode::dark, &ThemePalette::surface, rgb(0x0c1222)},
      {ThemeMode::dark, &ThemePalette::card, rgb(0x111827)},
      {ThemeMode::dark, &ThemePalette::text_muted, rgb(0x94a3b8)},
      {ThemeMode::dark, &ThemePalette::primary, rgb(0x27c986)},
      {ThemeMode::dark, &ThemePalette::on_primary, rgb(0x04241a)},
      {ThemeMode::dark, &ThemePalette::danger, rgb(0xef4444)},
      {ThemeMode::dark, &ThemePalette::border_strong, rgba_unmultiplied(255, 255, 255, 38)},
      {ThemeMode::dark, &ThemePalette::halo_blue, rgba_unmultiplied(30, 64, 175, 26)},
      {ThemeMode::oled, &ThemePalette::app_bg, rgb(0x000000)},
      {ThemeMode::oled, &ThemePalette::surface_alt, rgb(0x06080c)},
      {ThemeMode::oled, &ThemePalette::code_bg, rgb(0x000000)},
      {ThemeMode::oled, &ThemePalette::text_muted, rgb(0x9ca3af)},
      {ThemeMode::oled, &ThemePalette::chip_bg, rgb(0x14181f)},
      {ThemeMode::oled, &ThemePalette::border, rgba_unmultiplied(255, 255, 255, 22)},
      {ThemeMode::oled, &ThemePalette::border_strong, rgba_unmultiplied(255, 255, 255, 40)},
      {ThemeMode::oled, &ThemePalette::warning_bg, rgb(0x2e1e08)},
      {ThemeMode::oled, &ThemePalette::halo_teal, rgba_unmultiplied(15, 118, 110, 16)},
  };
  for (const Case& c : cases) {
    // The accent is held at cyan because the accent field is the one value that depends on it, and
    // the next test covers that. The .* operator binds more loosely than the dot in c.field, so no
    // brackets are needed.
    EXPECT_EQ(build_theme_palette(c.mode, AccentColor::cyan).*c.field, c.want)
        << theme_mode_display(c.mode);
  }
  // OLED counts as dark, so code that branches on this flag treats both modes alike.
  EXPECT_FALSE(build_theme_palette(ThemeMode::light, AccentColor::cyan).dark);
  EXPECT_TRUE(build_theme_palette(ThemeMode::dark, AccentColor::cyan).dark);
  EXPECT_TRUE(build_theme_palette(ThemeMode::oled, AccentColor::cyan).dark);
}

TEST(PaletteTest, AccentShadeByModeAndNothingElseChanges) {
  // Both tables follow the order of kAllAccentColors and need one entry per accent, because the
  // loop looks shades up by position. Light mode takes the darker shade; dark and OLED take the
  // lighter one.
  const std::uint32_t darker[] = {0x075985, 0x065f46, 0x6d28d9, 0x92400e, 0xbe123c, 0x1d4ed8};
  const std::uint32_t lighter[] = {0x38bdf8, 0x34d399, 0xa78bfa, 0xfbbf24, 0xfb7185, 0x60a5fa};
  for (ThemeMode mode : kAllThemeModes) {
    const ThemePalette base = build_theme_palette(mode, AccentColor::cyan);
    for (std::size_t i = 0; i < std::size(kAllAccentColors); ++i) {
      ThemePalette p = build_theme_palette(mode, kAllAccentColors[i]);
      EXPECT_EQ(p.accent, rgb(mode == ThemeMode::light ? darker[i] : lighter[i]));
      // With the accent set back to the base value, comparing whole palettes proves that no other
      // field moved with the accent.
      p.accent = base.accent;
      EXPECT_EQ(p, base);
    }
  }
}

TEST(PaletteTest, DisplayNames) {
  EXPECT_EQ(theme_mode_display(ThemeMode::oled), "OLED");
  EXPECT_EQ(accent_color_display(AccentColor::emerald), "Emerald");
}

// A fully transparent fill gets a scaled tint on hover, while any other fill is mixed towards the
// tint. With tint (56, 189, 248) the transparent button hovers at (7, 23, 30, 31), since 255 *
// 0.12 + 0.5 cuts to 31. The mix from (0, 0, 0, 1) gives (10, 34, 45, 47).
TEST(ButtonLookTest, TintedHoverDependsOnlyOnFullTransparency) {
  const Color32 tint = rgb(0x38bdf8);
  const ButtonLook clear = tinted_look(kWhite, kTransparent, {}, tint, 8.0f);
  EXPECT_EQ(clear.hover_fill, scale(tint, 0.12f));
  EXPECT_EQ(clear.pressed_fill, scale(tint, 0.24f));
  // Alpha 1 is the smallest step away from transparent, so it shows that the choice has no wider
  // threshold.
  const Color32 faint{0, 0, 0, 1};
  const ButtonLook nearly = tinted_look(kWhite, faint, {}, tint, 8.0f);
  EXPECT_EQ(nearly.hover_fill, mix(faint, tint, 0.18f));
  EXPECT_EQ(nearly.pressed_fill, mix(faint, tint, 0.32f));
  EXPECT_EQ(clear.hover_stroke, (Stroke{1.25f, scale(tint, 0.8f)}));
  EXPECT_EQ(clear.pressed_stroke, (Stroke{1.5f, tint}));
}

TEST(ButtonLookTest, FilledAndSoftLooksPerMode) {
  const ThemePalette light = build_theme_palette(ThemeMode::light, AccentColor::cyan);
  const ThemePalette dark = build_theme_palette(ThemeMode::dark, AccentColor::cyan);
  const ButtonLook start_light = filled_look(light, light.primary, light.on_primary);
  // The weight towards white depends on the mode: 0.14 in light, 0.16 in dark. The light primary
  // (4, 120, 87) hovers at (39, 139, 111), because 4 + 251 * 0.14 is 39.14.
  EXPECT_EQ(start_light.hover_fill, mix(light.primary, kWhite, 0.14f));
  EXPECT_EQ(filled_look(dark, dark.primary, dark.on_primary).hover_fill,
            mix(dark.primary, kWhite, 0.16f));
  EXPECT_EQ(start_light.pressed_fill, mix(light.primary, kBlack, 0.20f));
  // A factor above 1 brightens the resting outline: green goes from 120 to 138, while alpha is
  // already 255 and stays capped there.
  EXPECT_EQ(start_light.stroke, (Stroke{1.0f, scale(light.primary, 1.15f)}));
  EXPECT_EQ(start_light.hover_stroke, (Stroke{1.5f, mix(light.primary, kWhite, 0.35f)}));
  EXPECT_EQ(start_light.pressed_stroke, (Stroke{1.5f, mix(light.primary, kBlack, 0.30f)}));
  EXPECT_EQ(start_light.rounding, 10.0f);

  // The third argument is the colour that the hover and pressed fills move towards. Dark mode uses
  // larger weights, 0.22 and 0.36, than the 0.14 and 0.26 of light mode.
  const ButtonLook soft_dark = soft_look(dark, dark.text, dark.border_strong);
  EXPECT_EQ(soft_dark.fill, dark.control);
  EXPECT_EQ(soft_dark.hover_fill, mix(dark.control, dark.border_strong, 0.22f));
  EXPECT_EQ(soft_dark.pressed_fill, mix(dark.control, dark.border_strong, 0.36f));
  const ButtonLook soft_light = soft_look(light, light.text, light.accent);
  EXPECT_EQ(soft_light.hover_fill, mix(light.control, light.accent, 0.14f));
  EXPECT_EQ(soft_light.pressed_fill, mix(light.control, light.accent, 0.26f));
  // The hover outline lies between the given colour and the text colour, and the pressed outline
  // goes all the way to the text colour.
  EXPECT_EQ(soft_light.hover_stroke, (Stroke{1.5f, mix(light.accent, light.text, 0.45f)}));
  EXPECT_EQ(soft_light.pressed_stroke, (Stroke{1.5f, light.text}));
}

TEST(ButtonLookTest, StatesDrawTheirOwnLook) {
  const ThemePalette dark = build_theme_palette(ThemeMode::dark, AccentColor::cyan);
  const ButtonLook stop = filled_look(dark, dark.danger, kWhite);
  const ButtonStateLook disabled = state_look(stop, ButtonState::Disabled);
  // Faded, not darker: alpha is scaled with the colour channels.
  EXPECT_EQ(disabled.fill, scale(dark.danger, 0.55f));
  // 255 * 0.55 is 140.25, which ends as 140. The white label fades by the same factor in the next
  // check.
  EXPECT_EQ(disabled.fill.a, 140);
  EXPECT_EQ(disabled.text, (Color32{140, 140, 140, 140}));
  // The outline fades more than the fill, 0.45 against 0.55, and keeps its resting width.
  EXPECT_EQ(disabled.stroke, (Stroke{1.0f, scale(stop.stroke.color, 0.45f)}));
  // Expansion is 0 at rest, positive on hover and negative while pressed, so the button grows
  // slightly under the pointer and shrinks when pushed.
  EXPECT_EQ(state_look(stop, ButtonState::Inactive).expansion, 0.0f);
  EXPECT_EQ(state_look(stop, ButtonState::Hovered).fill, stop.hover_fill);
  EXPECT_EQ(state_look(stop, ButtonState::Hovered).expansion, 1.0f);
  EXPECT_EQ(state_look(stop, ButtonState::Pressed).stroke, stop.pressed_stroke);
  EXPECT_EQ(state_look(stop, ButtonState::Pressed).expansion, -0.5f);
}

// A running feed can be stopped even when an update is required, so running is decisive. The
// required update matters just for a stopped feed, where it removes the Start button.
TEST(PanelRulesTest, FeedButtonByFeedAndUpdateState) {
  struct Case {
    bool running, required;
    FeedButton want;
  };
  const Case cases[] = {{false, false, FeedButton::Start},
                        {true, false, FeedButton::Stop},
                        {true, true, FeedButton::Stop},
                        {false, true, FeedButton::None}};
  for (const Case& c : cases) {
    // The two flags print as digits on failure, so "01" means a stopped feed with an update
    // required.
    EXPECT_EQ(feed_button_choice(c.running, c.required), c.want) << c.running << c.required;
  }
}

TEST(PanelRulesTest, StreamPillColours) {
  const ThemePalette p = build_theme_palette(ThemeMode::dark, AccentColor::rose);
  using K = StreamStatus::Kind;
  struct Case {
    K kind;
    Color32 text, fill;
  };
  // Six states share four colour pairs: Standby looks like Offline, and Reconnecting looks like
  // Connecting. None of the expected colours is the accent, so the rose palette has no influence
  // here.
  const Case cases[] = {{K::Offline, p.text_muted, p.chip_bg},
                        {K::Connecting, p.warning_text, p.warning_bg},
                        {K::Connected, p.success_text, p.success_bg},
                        {K::Reconnecting, p.warning_text, p.warning_bg},
                        {K::Standby, p.text_muted, p.chip_bg},
                        {K::Error, p.danger_text, p.danger_bg}};
  for (const Case& c : cases) {
    const PillColors got = stream_pill_colors(c.kind, p);
    EXPECT_EQ(got.text, c.text);
    EXPECT_EQ(got.fill, c.fill);
  }
}

// The limit applies to the text after the "Status: " prefix. At 64 characters it stays whole; at
// 65 the first 61 are kept and three dots bring it back to 64.
TEST(PanelRulesTest, StatusTextKeepsSixtyFourCharacters) {
  const std::string ascii64(64, 'a');
  EXPECT_EQ(status_bar_text(ascii64), "Status: " + ascii64);
  EXPECT_EQ(status_bar_text(ascii64 + "b"), "Status: " + std::string(61, 'a') + "...");
  EXPECT_EQ(status_bar_text(""), "Status: ");
  // Multi-byte characters count once each.
  std::string e64, e61;
  // Each of these characters takes two bytes, so the 64 fill 128 bytes and a byte count would cut
  // them. The three-byte mark added below is the 65th character and triggers the cut.
  for (int i = 0; i < 64; ++i) e64 += "\xC3\xA9";
  for (int i = 0; i < 61; ++i) e61 += "\xC3\xA9";
  EXPECT_EQ(status_bar_text(e64), "Status: " + e64);
  EXPECT_EQ(status_bar_text(e64 + "\xE2\x9C\x93"), "Status: " + e61 + "...");
  // A broken sequence neither crashes nor swallows the following characters.
  const std::string broken = "\xE2" + std::string(70, 'x');
  // The lone lead byte counts as one character and is kept as it is. That makes 71 characters, of
  // which the byte and 60 x's survive in front of the dots.
  EXPECT_EQ(status_bar_text(broken), "Status: \xE2" + std::string(60, 'x') + "...");
}

// The first argument is the setting and the second tells whether the route is available. The
// setting shows in the label just while the route is available.
TEST(PanelRulesTest, OlePushLabelSaysWhatTheRouteDoes) {
  EXPECT_EQ(ole_push_label(true, true), "OLE Direct Push: ON");
  EXPECT_EQ(ole_push_label(false, true), "OLE Direct Push: OFF");
  // No Windows script host: the route cannot run, whatever the setting says.
  EXPECT_EQ(ole_push_label(true, false), "OLE Direct Push: UNAVAILABLE");
  EXPECT_EQ(ole_push_label(false, false), "OLE Direct Push: UNAVAILABLE");
}

TEST(PanelRulesTest, ChipAndTabLooks) {
  const ThemePalette light = build_theme_palette(ThemeMode::light, AccentColor::rose);
  const ThemePalette dark = build_theme_palette(ThemeMode::dark, AccentColor::rose);
  const Color32 rose_light = accent_shade(AccentColor::rose, ThemeMode::light);
  EXPECT_EQ(rose_light, rgb(0xbe123c));
  // The shade is passed apart from the palette, so a pill can show an accent other than the
  // palette's own. Selected, it uses the full shade for text and outline and a faded copy as fill:
  // (190, 18, 60) at 0.22 becomes (42, 4, 13, 56).
  const ButtonLook pill = accent_pill_look(true, rose_light, light);
  EXPECT_EQ(pill.text_color, rgb(0xbe123c));
  EXPECT_EQ(pill.fill, scale(rgb(0xbe123c), 0.22f));
  EXPECT_EQ(pill.stroke, (Stroke{1.5f, rgb(0xbe123c)}));
  EXPECT_EQ(pill.rounding, 99.0f);
  EXPECT_EQ(accent_pill_look(true, accent_shade(AccentColor::rose, ThemeMode::dark), dark)
                .text_color,
            rgb(0xfb7185));
  EXPECT_EQ(accent_pill_look(false, rose_light, light).fill, light.control);

  // The theme chips select with primary, the density chips with the accent.
  EXPECT_EQ(theme_chip_look(true, dark).fill, dark.primary);
  EXPECT_EQ(theme_chip_look(true, dark).text_color, dark.on_primary);
  EXPECT_EQ(density_chip_look(true, dark).fill, dark.accent);
  EXPECT_EQ(density_chip_look(false, dark).stroke, (Stroke{1.0f, dark.border}));

  // The selected fill is a translucent wash, since scale lowers alpha too: in light mode 255 *
  // 0.14 gives alpha 36. FrameLoopInput::drawn_selected looks for this fill among the tab bar's
  // vertices, so it must stay distinct from what an unselected tab draws.
  EXPECT_EQ(tab_button_look(true, dark).fill, scale(dark.accent, 0.2f));
  EXPECT_EQ(tab_button_look(true, light).fill, scale(light.accent, 0.14f));
  EXPECT_EQ(tab_button_look(true, light).stroke, (Stroke{1.0f, scale(light.accent, 0.55f)}));
  EXPECT_EQ(tab_button_look(false, light).fill, kTransparent);
  EXPECT_EQ(tab_button_look(false, light).stroke.width, 0.0f);
  EXPECT_EQ(tab_button_look(false, light).text_color, light.text_muted);
}

TEST(LogLineColorTest, FirstMatchingRuleWins) {
  const ThemePalette p = build_theme_palette(ThemeMode::light, AccentColor::violet);
  struct Case {
    const char* line;
    Color32 want;
  };
  // The rows fix both matching and priority. Lower-case "error" matches anywhere, even inside
  // "terror", and beats [SUCCESS]; [SUCCESS] in turn beats [IPC]. Matching is case-sensitive, so
  // "Error:" and "[backfill]" fall through to the plain text colour. No row sets [Backfill]
  // against another tag.
  const Case cases[] = {
      {"[10:00:00] [ERROR] socket closed", p.danger_text},
      {"[SUCCESS] done with an error inside", p.danger_text},
      {"three errors were seen", p.danger_text},
      {"a terror of a day", p.danger_text},
      {"Error: the capital E is not red", p.text},
      {"[IPC] [SUCCESS] client joined", p.success_text},
      {"[IPC] listening", p.accent},
      {"[Backfill] 20 bars", p.warning_text},
      {"[backfill] lower case is plain", p.text},
      {"Ready", p.text},
  };
  for (const Case& c : cases) EXPECT_EQ(log_line_color(c.line, p), c.want) << c.line;
}

TEST(GradientStripTest, FourStopsTwoVerticesEach) {
  const ThemePalette p = build_theme_palette(ThemeMode::dark, AccentColor::amber);
  const StripMesh mesh = gradient_strip_mesh(10.0f, 0.0f, 110.0f, 60.0f, p);
  // The stops lie at 0, 42, 72 and 100 percent of the width, so a strip from 10 to 110 puts them
  // at 10, 52, 82 and 110.
  const float xs[] = {10.0f, 52.0f, 82.0f, 110.0f};
  const Color32 colors[] = {p.primary, p.accent, p.violet, p.danger_text};
  // Vertex 2 * i is the upper one of a stop and 2 * i + 1 the lower. Both carry the same colour,
  // so the gradient runs across the strip and not down it.
  for (int i = 0; i < 4; ++i) {
    EXPECT_FLOAT_EQ(mesh.vertices[2 * i].x, xs[i]);
    EXPECT_FLOAT_EQ(mesh.vertices[2 * i].y, 0.0f);
    EXPECT_FLOAT_EQ(mesh.vertices[2 * i + 1].y, 2.5f);
    EXPECT_EQ(mesh.vertices[2 * i].color, colors[i]);
    EXPECT_EQ(mesh.vertices[2 * i + 1].color, colors[i]);
  }
  // Four pairs of vertices enclose three quads, each split into two triangles: 3 * 2 * 3 gives 18
  // indices.
  const std::array<std::uint16_t, 18> indices = {0, 1, 2, 1, 2, 3, 2, 3, 4,
                                                 3, 4, 5, 4, 5, 6, 5, 6, 7};
  EXPECT_EQ(mesh.indices, indices);

  // Narrower than a point and lower than the strip: still a valid mesh.
  const StripMesh thin = gradient_strip_mesh(5.0f, 3.0f, 5.2f, 4.0f, p);
  // The width of 0.2 is raised to 1, which moves the right edge to 6. The usual height of 2.5
  // would end at 5.5, so it is cut at the bottom edge, 4.
  EXPECT_FLOAT_EQ(thin.vertices[6].x, 6.0f);
  EXPECT_FLOAT_EQ(thin.vertices[7].y, 4.0f);
}

TEST(StyleTest, DensityAndWidgetColours) {
  const ThemePalette light = build_theme_palette(ThemeMode::light, AccentColor::blue);
  // The second argument selects the compact density, which tightens spacing and padding.
  const ImGuiStyle roomy = build_style(light, false);
  EXPECT_FLOAT_EQ(roomy.ItemSpacing.x, 10.0f);
  EXPECT_FLOAT_EQ(roomy.ItemSpacing.y, 8.0f);
  EXPECT_FLOAT_EQ(roomy.FramePadding.x, 12.0f);
  EXPECT_FLOAT_EQ(roomy.FramePadding.y, 6.5f);
  EXPECT_FLOAT_EQ(roomy.WindowPadding.x, 14.0f);
  const ImGuiStyle compact = build_style(light, true);
  EXPECT_FLOAT_EQ(compact.ItemSpacing.x, 8.0f);
  EXPECT_FLOAT_EQ(compact.ItemSpacing.y, 6.0f);
  EXPECT_FLOAT_EQ(compact.FramePadding.y, 5.0f);
  EXPECT_FLOAT_EQ(compact.WindowPadding.y, 10.0f);
  EXPECT_FLOAT_EQ(compact.FrameRounding, 10.0f);
  EXPECT_FLOAT_EQ(compact.WindowRounding, 14.0f);

  // The style holds float colours while to_imgui yields packed ones, so both sides are compared in
  // packed form.
  auto packed = [](const ImGuiStyle& s, ImGuiCol col) {
    return ImGui::ColorConvertFloat4ToU32(s.Colors[col]);
  };
  // Light hover is #e2e8f0 whatever the accent.
  for (AccentColor accent : kAllAccentColors) {
    EXPECT_EQ(packed(build_style(build_theme_palette(ThemeMode::light, accent), false),
                     ImGuiCol_ButtonHovered),
              to_imgui(rgb(0xe2e8f0)));
  }
  const ThemePalette dark = build_theme_palette(ThemeMode::dark, AccentColor::blue);
  const ImGuiStyle dark_style = build_style(dark, false);
  EXPECT_EQ(packed(dark_style, ImGuiCol_FrameBgHovered), to_imgui(scale(dark.control, 1.2f)));
  EXPECT_EQ(packed(dark_style, ImGuiCol_Text), to_imgui(dark.text));
  EXPECT_EQ(packed(dark_style, ImGuiCol_WindowBg), to_imgui(dark.surface));
  // The selection is the accent at reduced alpha. Scaling (96, 165, 250) by 0.32 stores (31, 53,
  // 80, 82), and to_imgui divides that back to (96, 165, 249) at alpha 82, so rounding may shift a
  // channel by one.
  EXPECT_EQ(packed(dark_style, ImGuiCol_TextSelectedBg), to_imgui(scale(dark.accent, 0.32f)));
  EXPECT_EQ(packed(dark_style, ImGuiCol_TableRowBgAlt), to_imgui(dark.stripe));
}

TEST(MarginsTest, CardsByDensity) {
  // The two flags add up: the first takes 4 off each margin and the second takes 2, so both
  // together lead from 16 and 14 to 10 and 8.
  EXPECT_EQ(tab_card_margins(false, false), (Margins{16, 16, 14, 14}));
  EXPECT_EQ(tab_card_margins(true, false), (Margins{12, 12, 10, 10}));
  EXPECT_EQ(tab_card_margins(false, true), (Margins{14, 14, 12, 12}));
  EXPECT_EQ(tab_card_margins(true, true), (Margins{10, 10, 8, 8}));
  // The status card has its own numbers and does not follow the tab cards' steps.
  EXPECT_EQ(status_card_margins(true), (Margins{12, 12, 9, 9}));
}

}  // namespace
}  // namespace tarvine
