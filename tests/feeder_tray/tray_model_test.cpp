/*
 * Checks the tray's decisions as plain values and function results, without opening a window or
 * showing an icon. A mouse message maps to an action, a menu choice maps to a command, and a list
 * of window descriptions yields the one to restore. The text conversions between UTF-8 and UTF-16
 * are covered too, including cut-off and malformed input. Most tests are tables, so a new rule
 * usually needs just one more row.
 */
#include "feeder/tray/tray_model.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarvine {
namespace {

TEST(TrayModel, FixedValues) {
  EXPECT_EQ(kTrayThreadName, "tarvine-tray");
  EXPECT_EQ(kTrayWindowClass, "TarvineDataFeedTrayClass");
  EXPECT_EQ(kTrayWindowTitle, "TarvineTrayHidden");
  EXPECT_EQ(kTrayTooltip, "Tarvine \xE2\x80\x94 AmiBroker ZuriZure");
  EXPECT_EQ(kTrayIconId, 1u);
  // 32769 is WM_APP + 1, inside the range Windows leaves to applications for private messages.
  EXPECT_EQ(kTrayCallbackMessage, 32769u);
}

TEST(TrayModel, MenuIsShowSeparatorExitWithShowAsDefault) {
  // The comparison covers order as well as content. The ids must agree with those in MenuChoices,
  // and the separator's 0 is an id that yields no command there.
  const std::vector<TrayMenuItem> expected{
      {1001, "Show Tarvine ZuriZure", true},
      {0, "", false},
      {1002, "Exit", false},
  };
  EXPECT_EQ(std::vector<TrayMenuItem>(kTrayMenu.begin(), kTrayMenu.end()), expected);
}

TEST(TrayModel, MouseMessages) {
  struct Case {
    std::uint32_t message;
    TrayMouseAction action;
  };
  // A button press maps to None and its release to the action, so a single click acts once.
  const Case cases[] = {
      {123, TrayMouseAction::Menu},   // WM_CONTEXTMENU
      {517, TrayMouseAction::Menu},   // WM_RBUTTONUP
      {514, TrayMouseAction::Show},   // WM_LBUTTONUP
      {515, TrayMouseAction::Show},   // WM_LBUTTONDBLCLK
      {513, TrayMouseAction::None},   // WM_LBUTTONDOWN
      {516, TrayMouseAction::None},   // WM_RBUTTONDOWN
      {512, TrayMouseAction::None},   // WM_MOUSEMOVE
      {0x0400, TrayMouseAction::None},  // NIN_SELECT of the newer icon versions
      {0, TrayMouseAction::None},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(tray_mouse_action(c.message), c.action) << c.message;
  }
}

TEST(TrayModel, MenuChoices) {
  struct Case {
    std::uint32_t chosen;
    std::optional<TrayCommand> command;
  };
  const Case cases[] = {
      {1001, TrayCommand::Show},
      {1002, TrayCommand::Exit},
      {0, std::nullopt},  // clicked outside the menu
      {1003, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(tray_menu_command(c.chosen), c.command) << c.chosen;
  }
}

TEST(TrayModel, TooltipFitsItsFieldWithTheZero) {
  // The whole tooltip must survive: its dash takes three bytes in UTF-8 but one UTF-16 unit, so
  // the text needs 28 units plus the zero.
  const std::u16string tip = utf16_fitting(kTrayTooltip, kTrayTooltipUnits);
  EXPECT_EQ(tip, u"Tarvine \u2014 AmiBroker ZuriZure");

  struct Case {
    std::string utf8;
    // Counts UTF-16 units, not characters or bytes, and includes the closing zero. A field of 4
    // therefore holds three letters, while fields of 0 and 1 both give empty text. The chart emoji
    // needs two units, so "ab" with it fits in 5 but not in 4.
    std::size_t units;
    std::u16string expected;
  };
  const Case cases[] = {
      {std::string(200, 'a'), 128, std::u16string(127, u'a')},
      {"abc", 4, u"abc"},
      {"abcd", 4, u"abc"},
      {"abc", 0, u""},
      {"abc", 1, u""},
      // A pair that does not fit whole is left out, never split.
      {"ab\xF0\x9F\x93\x88", 4, u"ab"},
      {"ab\xF0\x9F\x93\x88", 5, u"ab\U0001F4C8"},
      // Invalid UTF-8 becomes U+FFFD, one per bad byte.
      {"a\xFF" "b", 8, u"a\uFFFDb"},
      {"\xE2\x80", 8, u"\uFFFD\uFFFD"},
      {"\xED\xA0\x80", 8, u"\uFFFD\uFFFD\uFFFD"},  // an encoded surrogate
  };
  for (const Case& c : cases) {
    EXPECT_EQ(utf16_fitting(c.utf8, c.units), c.expected) << c.utf8 << " / " << c.units;
  }
}

TEST(TrayModel, Utf16ToUtf8ReplacesLoneSurrogates) {
  struct Case {
    std::u16string units;
    std::string expected;
  };
  // A valid pair joins into one four-byte character. In the last row the low half comes before the
  // high half, so neither pairs up and each becomes its own U+FFFD.
  const Case cases[] = {
      {u"Tarvine \u2014 x", "Tarvine \xE2\x80\x94 x"},
      {u"\U0001F4C8", "\xF0\x9F\x93\x88"},
      {std::u16string{u'a', char16_t(0xD800), u'b'}, "a\xEF\xBF\xBD" "b"},
      {std::u16string{char16_t(0xDC00), char16_t(0xD800)}, "\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const Case& c : cases) EXPECT_EQ(utf8_from_utf16_lossy(c.units), c.expected);
}

TEST(TrayModel, WhichWindowIsTheFeeders) {
  const std::u16string feeder_title =
      u"Tarvine v1.0.0 \u2014 AmiBroker Multi-Broker Real-Time ZuriZure";
  struct Case {
    const char* name;
    // The three flags, in order: it is the tray's own window, it belongs to this process, it has
    // an owner. A match needs false, true, false and a title containing the word in its exact
    // case.
    WindowCandidate window;
    bool is_main;
  };
  // Only the first 127 units of a title count: 120 + 7 ends exactly at the limit and matches,
  // while 121 + 7 loses the last letter. The lone surrogate row shows that malformed text earlier
  // in a title must not stop the search.
  const Case cases[] = {
      {"the feeder window", {false, true, false, feeder_title}, true},
      {"the tray window itself", {true, true, false, u"TarvineTrayHidden"}, false},
      {"another process", {false, false, false, feeder_title}, false},
      {"an owned dialog with the word", {false, true, true, u"Tarvine settings"}, false},
      {"a window without the word", {false, true, false, u"Open file"}, false},
      {"wrong case", {false, true, false, u"tarvine"}, false},
      {"no title", {false, true, false, u""}, false},
      {"the word after a lone surrogate", {false, true, false, std::u16string{char16_t(0xD800)} + u"Tarvine"}, true},
      {"the word ending at unit 127",
       {false, true, false, std::u16string(120, u'x') + u"Tarvine"}, true},
      {"the word crossing unit 127",
       {false, true, false, std::u16string(121, u'x') + u"Tarvine"}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_main_window(c.window), c.is_main) << c.name;
}

TEST(TrayModel, FirstMatchingWindowWins) {
  const std::vector<WindowCandidate> windows{
      {true, true, false, u"TarvineTrayHidden"},
      {false, true, false, u"Console"},
      {false, true, true, u"Tarvine dialog"},
      {false, true, false, u"Tarvine first"},
      {false, true, false, u"Tarvine second"},
  };
  // The result is an index into the full list, with rejected windows counted, so the caller can
  // use it directly on the same list. Two windows qualify here, and the earlier one wins, which
  // makes the list's order matter.
  EXPECT_EQ(pick_main_window(windows), std::optional<std::size_t>(3));
  EXPECT_EQ(pick_main_window(std::span(windows).first(3)), std::nullopt);
}

}  // namespace
}  // namespace tarvine
