/*
 * Checks the text helpers at byte level: trimming Unicode white space, ASCII-only case handling,
 * and UTF-8 validation and repair. Inputs are written as escaped bytes, many of them malformed,
 * because the helpers must give a defined answer for any bytes and not only for well-formed text.
 */
#include "core/base/text.h"

#include <gtest/gtest.h>

#include <string>

namespace tarvine {
namespace {

struct TrimCase {
  const char* name;
  std::string in;
  std::string out;
};

TEST(Text, TrimRemovesUnicodeWhiteSpaceAtBothEnds) {
  // Trimming works on whole encoded characters. The byte A0 is removed only as part of C2 A0, so
  // "x\xA0 " loses just its final blank. Malformed bytes count as content and stop the trimming,
  // even when a blank follows them.
  const TrimCase cases[] = {
      {"empty", "", ""},
      {"all blanks", " \t\r\n\v\f ", ""},
      {"ascii", "  abc \t", "abc"},
      {"inner space kept", " a b ", "a b"},
      {"nbsp", "\xC2\xA0x\xC2\xA0", "x"},
      {"next line U+0085", "\xC2\x85x\xC2\x85", "x"},
      {"ideographic U+3000", "\xE3\x80\x80x\xE3\x80\x80", "x"},
      {"line separator U+2028", "\xE2\x80\xA8x\xE2\x80\xA9", "x"},
      {"en quad..hair space", "\xE2\x80\x80\xE2\x80\x8Ax", "x"},
      {"narrow nbsp and math space", "\xE2\x80\xAFx\xE2\x81\x9F", "x"},
      {"ogham space", "\xE1\x9A\x80x", "x"},
      {"zero width space is not white space", "\xE2\x80\x8Bx\xE2\x80\x8B",
       "\xE2\x80\x8Bx\xE2\x80\x8B"},
      {"BOM is not white space", "\xEF\xBB\xBFx", "\xEF\xBB\xBFx"},
      {"non-space multibyte kept", " \xC3\xA9t\xC3\xA9 ", "\xC3\xA9t\xC3\xA9"},
      {"stray continuation byte stops", " \x80 x ", "\x80 x"},
      {"truncated nbsp at end stays", "x \xC2", "x \xC2"},
      {"nbsp lead without continuation", "\xC2 x", "\xC2 x"},
      {"continuation before trailing space", "x\xA0 ", "x\xA0"},
      {"overlong space is not a space", "\xC0\xA0x", "\xC0\xA0x"},
      {"only unicode spaces", "\xE3\x80\x80\xC2\xA0", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(trim(c.in), c.out) << c.name;
    EXPECT_EQ(std::string(trim_view(c.in)), c.out) << c.name;
  }
}

TEST(Text, UnicodeSpaceSet) {
  for (char32_t c : {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x20, 0x85, 0xA0, 0x1680, 0x2000, 0x2005,
                     0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000}) {
    EXPECT_TRUE(is_unicode_space(c)) << std::hex << static_cast<unsigned>(c);
  }
  // U+180E, U+200B, U+2060 and U+FEFF are invisible, yet Unicode does not class them as white
  // space, so trimming leaves them in place.
  for (char32_t c : {0x00, 0x08, 0x0E, 0x1F, 0x41, 0x180E, 0x200B, 0x200C, 0x2060, 0xFEFF}) {
    EXPECT_FALSE(is_unicode_space(c)) << std::hex << static_cast<unsigned>(c);
  }
}

TEST(Text, AsciiCaseChangesOnlyAsciiLetters) {
  const std::string mixed = "aZ09-_\xC3\xA9\xC3\x89\xC4\xB1";  // é É ı untouched
  EXPECT_EQ(ascii_upper(mixed), "AZ09-_\xC3\xA9\xC3\x89\xC4\xB1");
  EXPECT_EQ(ascii_lower(mixed), "az09-_\xC3\xA9\xC3\x89\xC4\xB1");
  // These four characters sit directly before 'A', after 'Z', before 'a' and after 'z', so a range
  // that is off by one would change one of them.
  EXPECT_EQ(ascii_upper("@[`{"), "@[`{");  // neighbours of the letter ranges
  EXPECT_EQ(ascii_lower("@[`{"), "@[`{");
  // The explicit length carries the NUL, showing that conversion goes on past it.
  EXPECT_EQ(ascii_upper(std::string("a\0b", 3)), std::string("A\0B", 3));
}

TEST(Text, AsciiCaseInsensitiveCompare) {
  // "@" and "`" differ only in bit 0x20, just as "A" and "a" do, so folding that bit without
  // checking for a letter would make them equal. The same holds for the last bytes of é and É.
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  } cases[] = {
      {"", "", true},        {"NSE", "nse", true},      {"NsE:x", "nSe:X", true},
      {"nse", "nse ", false}, {"@", "`", false},        {"[", "{", false},
      {"\xC3\xA9", "\xC3\x89", false},
  };
  for (const auto& c : cases) EXPECT_EQ(iequals_ascii(c.a, c.b), c.equal) << c.a << " vs " << c.b;
  EXPECT_TRUE(starts_with_ascii_ci("Bearer token", "bearer"));
  // An empty prefix matches any text, while a prefix longer than the text, as in the next check,
  // does not match.
  EXPECT_TRUE(starts_with_ascii_ci("abc", ""));
  EXPECT_FALSE(starts_with_ascii_ci("be", "bearer"));
  EXPECT_FALSE(starts_with_ascii_ci("xbearer", "bearer"));
}

// Some lead bytes narrow the range of the byte after them. E0 needs A0 or higher, or the form is
// overlong; ED allows at most 9F, which shuts out surrogates; F4 allows at most 8F, which ends the
// range at U+10FFFF.
TEST(Text, Utf8Validation) {
  struct Case {
    const char* name;
    std::string bytes;
    bool valid;
  } cases[] = {
      {"empty", "", true},
      {"ascii long", "abcdefghijklmnopqrstuvwxyz0123456789", true},
      {"nul byte", std::string("a\0b", 3), true},
      {"two byte", "\xC3\xA9", true},
      {"three byte", "\xE2\x82\xAC", true},
      {"four byte max", "\xF4\x8F\xBF\xBF", true},
      {"mixed after ascii run", "abcdefgh\xF0\x9F\x98\x80ijklmnop", true},
      {"lone continuation", "\x80", false},
      {"invalid after 8 ascii", "abcdefgh\xFF", false},
      {"overlong two byte", "\xC0\xAF", false},
      {"overlong C1", "\xC1\xBF", false},
      {"overlong three byte", "\xE0\x80\xAF", false},
      {"overlong four byte", "\xF0\x80\x80\xAF", false},
      {"surrogate", "\xED\xA0\x80", false},
      {"above U+10FFFF", "\xF4\x90\x80\x80", false},
      {"F5 lead", "\xF5\x80\x80\x80", false},
      {"truncated three byte", "\xE2\x82", false},
      {"truncated at end", "abc\xF0\x9F\x98", false},
      {"bad continuation", "\xE2\x28\xA1", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << c.name;
}

TEST(Utf8Lossy, ReplacesBrokenSequences) {
  EXPECT_EQ(utf8_lossy("ok\xE2\x82\xAC"), "ok\xE2\x82\xAC");
  EXPECT_EQ(utf8_lossy("a\xE2\x82z"), "a\xEF\xBF\xBDz");  // truncated sequence: one U+FFFD
  // C0 can never start a character and AF cannot stand alone, so each byte gets its own U+FFFD.
  EXPECT_EQ(utf8_lossy("\xC0\xAF"), "\xEF\xBF\xBD\xEF\xBF\xBD");
  // A0 may not follow ED, so the sequence breaks after one byte; the two continuation bytes left
  // over are then replaced singly.
  EXPECT_EQ(utf8_lossy("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // surrogate
}

}  // namespace
}  // namespace tarvine
