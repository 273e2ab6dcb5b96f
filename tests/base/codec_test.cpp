/*
 * Checks the base64, base64url, hex and percent-encoding helpers against fixed tables. Encoders
 * must give exact text, and decoders must restore the bytes or refuse bad input, for base64 and
 * hex often with an exact message. Bytes are held in std::string, so samples with a NUL carry an
 * explicit length.
 */
#include "core/base/codec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarvine {
namespace {

// One row used in both directions: encoding bytes must give text, and decoding text must give
// bytes back.
struct Vector {
  std::string bytes;
  std::string text;
};

TEST(Base64, Rfc4648VectorsRoundTrip) {
  const Vector vectors[] = {
      {"", ""},           {"f", "Zg=="},         {"fo", "Zm8="},
      {"foo", "Zm9v"},    {"foob", "Zm9vYg=="},  {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {std::string("\xFB\xFF\x00", 3), "+/8A"},  {"\xFF\xFE", "//4="},
  };
  for (const auto& v : vectors) {
    EXPECT_EQ(base64_encode(v.bytes), v.text);
    const auto decoded = base64_decode(v.text);
    ASSERT_TRUE(decoded.ok()) << v.text << ": " << decoded.error();
    EXPECT_EQ(*decoded, v.bytes) << v.text;
  }
  std::string all;
  // Every byte value once. 256 leaves a remainder of 1 when divided by 3, so this also ends in a
  // padded group.
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  EXPECT_EQ(base64_decode(base64_encode(all)).value_or(""), all);
}

// Messages give the refused character as its byte value and a zero-based offset: 61 is '=', 10 a
// line feed. In "Zh==" the 'h' stands for 33 (100001), but one output byte uses only its top two
// bits; the low four must be zero, as in 'g' (100000). "Zm9=" fails likewise, as '9' is 111101 and
// its low two bits must be zero. A single leftover symbol, as in "Zm9vY", holds six bits and
// cannot make a byte.
TEST(Base64, StrictDecodeRefusesNonCanonicalText) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"Zg", "Invalid padding"},
      {"Zg=", "Invalid padding"},
      {"Zm8", "Invalid padding"},
      {"Zm9v=", "Invalid padding"},
      {"Zm9v====", "Invalid symbol 61, offset 4."},
      {"Zg===", "Invalid symbol 61, offset 2."},
      {"Z===", "Invalid symbol 61, offset 1."},
      {"=", "Invalid padding"},
      {"Zg==Zg==", "Invalid symbol 61, offset 2."},
      {"Zh==", "Invalid last symbol 104, offset 1."},
      {"Zm9=", "Invalid last symbol 57, offset 2."},
      {"Zm 9v", "Invalid symbol 32, offset 2."},
      {"Zm9v\n", "Invalid symbol 10, offset 4."},
      {"Zm9v\r\nYmFy", "Invalid symbol 13, offset 4."},
      {"Zm-v", "Invalid symbol 45, offset 2."},
      {"Zm_v", "Invalid symbol 95, offset 2."},
      {"Zm9vY", "Invalid input length."},
      {"Zm9vY===", "Invalid symbol 61, offset 5."},
  };
  for (const auto& c : cases) {
    const auto r = base64_decode(c.text);
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_EQ(r.error(), c.error) << c.text;
  }
}

TEST(Base64, UrlSafeUnpadded) {
  // The bytes FB FF show the other alphabet: "-_8" here, where standard base64 has "+/8=".
  const Vector vectors[] = {
      {"", ""}, {"f", "Zg"}, {"fo", "Zm8"}, {"fooba", "Zm9vYmE"}, {"\xFB\xFF", "-_8"},
      {"{\"hsm_key\":\"k\"}", "eyJoc21fa2V5IjoiayJ9"},
  };
  for (const auto& v : vectors) {
    EXPECT_EQ(base64url_encode_unpadded(v.bytes), v.text);
    const auto decoded = base64url_decode_unpadded(v.text);
    ASSERT_TRUE(decoded.ok()) << v.text << ": " << decoded.error();
    EXPECT_EQ(*decoded, v.bytes);
  }
  // In order: padding, spare bits set twice, a lone symbol, the standard alphabet, a space and a
  // line feed.
  for (const char* bad : {"Zg==", "Zh", "Zm9", "Z", "+/8", "Zm 8", "Zm8\n"}) {
    EXPECT_FALSE(base64url_decode_unpadded(bad).ok()) << bad;
  }
  EXPECT_EQ(base64url_decode_unpadded("Zh").error(), "Invalid last symbol 104, offset 1.");
}

TEST(Hex, EncodeLowerDecodeEitherCase) {
  // The literal is split after \x10 because "abc" are hex digits too and would be read as part of
  // the escape.
  EXPECT_EQ(hex_encode(std::string("\x00\xFF\x10" "abc", 6)), "00ff10616263");
  EXPECT_EQ(hex_encode(""), "");
  // The "?" fallback turns a failed decode into a visible mismatch.
  EXPECT_EQ(hex_decode("00ff10616263").value_or("?"), std::string("\x00\xFF\x10" "abc", 6));
  EXPECT_EQ(hex_decode("ABcd").value_or("?"), "\xAB\xCD");
  EXPECT_EQ(hex_decode("abc").error(), "Odd number of digits");
  // 103 is 'g', at zero-based position 1.
  EXPECT_EQ(hex_decode("0g").error(), "Invalid character 103 at position 1");
  // White space is refused, not skipped.
  EXPECT_FALSE(hex_decode(" 00").ok());
}

// The two encoders part on three characters: a space is %20 in a component and + in a form, '~' is
// kept only by the component and '*' only by the form. A literal '+' is %2B in both, so it cannot
// be mistaken for a space. Text beyond ASCII is encoded byte by byte, so the two UTF-8 bytes C3 A9
// give %C3%A9.
TEST(PercentEncoding, PathComponentAndFormDiffer) {
  struct Case {
    std::string text;
    std::string component;
    std::string form;
  } cases[] = {
      {"NSE_INDEX|Nifty 50", "NSE_INDEX%7CNifty%2050", "NSE_INDEX%7CNifty+50"},
      {"AZaz09-._", "AZaz09-._", "AZaz09-._"},
      {"~", "~", "%7E"},
      {"*", "%2A", "*"},
      {"a+b=c&d/e?f#g%", "a%2Bb%3Dc%26d%2Fe%3Ff%23g%25", "a%2Bb%3Dc%26d%2Fe%3Ff%23g%25"},
      {"2024-01-01 00:00:00", "2024-01-01%2000%3A00%3A00", "2024-01-01+00%3A00%3A00"},
      {"\xC3\xA9", "%C3%A9", "%C3%A9"},
      {std::string("\x00\x7F", 2), "%00%7F", "%00%7F"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(url_encode_component(c.text), c.component) << c.text;
    EXPECT_EQ(form_encode(c.text), c.form) << c.text;
  }
}

TEST(PercentEncoding, FormPairsKeepTheirOrder) {
  EXPECT_EQ(form_urlencode({{"symbol", "NSE:SBIN-EQ"}, {"resolution", "1"}, {"cont_flag", "1"}}),
            "symbol=NSE%3ASBIN-EQ&resolution=1&cont_flag=1");
  // JSON passed as a value is escaped whole, with its quotes, colons, commas and braces.
  EXPECT_EQ(form_urlencode({{"jData", R"({"seg":"ALL","exch":"ALL","prod":"ALL"})"}}),
            "jData=%7B%22seg%22%3A%22ALL%22%2C%22exch%22%3A%22ALL%22%2C%22prod%22%3A%22ALL%22%7D");
  // The '=' inside a value becomes %3D, which leaves the bare one as the separator. Names are
  // encoded too, and an empty value keeps its '='.
  EXPECT_EQ(form_urlencode({{"redirect_params", "state=ab cd"}, {"a b", ""}}),
            "redirect_params=state%3Dab+cd&a+b=");
  // "z" stays ahead of "a": the pairs are not sorted. This also covers a vector of owned strings.
  const std::vector<std::pair<std::string, std::string>> owned = {{"z", "1"}, {"a", "2"}};
  EXPECT_EQ(form_urlencode(owned), "z=1&a=2");
  EXPECT_EQ(form_urlencode(std::initializer_list<FormField>{}), "");
}

// The joining character depends on the URL: '?' when it has no query, '&' after an existing one,
// and nothing when it already ends in either. The new field goes before a '#' fragment, and a '?'
// inside the fragment does not count as a query.
TEST(PercentEncoding, AppendQuery) {
  struct Case {
    const char* url;
    const char* want;
  } cases[] = {
      {"https://h/api/v", "https://h/api/v?current_version=1.1.1"},
      {"https://h/api/v?", "https://h/api/v?current_version=1.1.1"},
      {"https://h/api/v?x=1", "https://h/api/v?x=1&current_version=1.1.1"},
      {"https://h/api/v?x=1&", "https://h/api/v?x=1&current_version=1.1.1"},
      {"https://h/api/v#top", "https://h/api/v?current_version=1.1.1#top"},
      {"https://h/api/v?x=1#a?b", "https://h/api/v?x=1&current_version=1.1.1#a?b"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(append_query(c.url, {{"current_version", "1.1.1"}}), c.want) << c.url;
  }
  // With no fields the URL comes back unchanged, without a trailing '?'.
  EXPECT_EQ(append_query("https://h/p", std::initializer_list<FormField>{}), "https://h/p");
}

}  // namespace
}  // namespace tarvine
