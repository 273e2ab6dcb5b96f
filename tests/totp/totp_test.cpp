/*
 * Checks the one-time-code functions at three levels: the raw code for key bytes and a time, the
 * code for a secret typed as text, and the Base32 decoder alone. One 20-byte key appears both as
 * bytes and as Base32 text, so both routes can be held to the same digits. Times are fixed, except
 * in the last test, which reads the clock and so can check only the shape of the code.
 */
#include "core/totp/totp.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarvine {
namespace {

const std::string kRfcSecret = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ";  // "12345678901234567890"

// Must stay the decoded form of kRfcSecret: 32 characters of five bits are 160 bits, the 20 bytes
// here. Changing only one of them breaks the tests that compare both routes.
std::vector<std::uint8_t> rfc_key() {
  const std::string ascii = "12345678901234567890";
  return {ascii.begin(), ascii.end()};
}

struct RfcVector {
  std::uint64_t time;
  const char* eight_digits;
};

// RFC 6238 appendix B, SHA-1 column; the logins use the last six digits.
const RfcVector kRfcVectors[] = {
    {59, "94287082"},         {1111111109, "07081804"}, {1111111111, "14050471"},
    {1234567890, "89005924"}, {2000000000, "69279037"}, {20000000000ull, "65353130"},
};

TEST(TotpCode, MatchesRfc6238Sha1Vectors) {
  for (const auto& v : kRfcVectors) {
    SCOPED_TRACE(v.time);
    EXPECT_EQ(totp_code(rfc_key(), v.time, 30, 8), v.eight_digits);
    // Both lengths are remainders of the same number by a power of ten, so dropping the first two
    // digits of 94287082 gives the six-digit 287082.
    EXPECT_EQ(totp_code(rfc_key(), v.time, 30, 6), std::string(v.eight_digits).substr(2));
    auto code = generate_totp_at(kRfcSecret, v.time);
    ASSERT_TRUE(code.ok()) << code.error();
    EXPECT_EQ(*code, std::string(v.eight_digits).substr(2));
  }
}

TEST(TotpCode, PadsWithZerosAndAcceptsEmptyAndLongKeys) {
  // 1234567890 gives ...005924: the six-digit form keeps its leading zeros.
  EXPECT_EQ(totp_code(rfc_key(), 1234567890, 30, 6), "005924");
  EXPECT_EQ(totp_code({}, 0, 30, 6).size(), 6u);
  // 100 bytes exceed the 64-byte block of HMAC-SHA-1, so the key is hashed before use. Only the
  // length of the code is checked here.
  const std::vector<std::uint8_t> long_key(100, 0x41);
  EXPECT_EQ(totp_code(long_key, 59, 30, 6).size(), 6u);
}

TEST(TotpCode, SameWindowSameCodeNextWindowNextCounter) {
  // 1111111110 / 30 is 37037037. Adding 29 seconds keeps that counter, adding 30 moves to
  // 37037038.
  const std::uint64_t window_start = 1111111110;  // a multiple of 30
  auto a = generate_totp_at(kRfcSecret, window_start);
  auto b = generate_totp_at(kRfcSecret, window_start + 29);
  auto c = generate_totp_at(kRfcSecret, window_start + 30);
  ASSERT_TRUE(a.ok() && b.ok() && c.ok());
  EXPECT_EQ(*a, *b);
  EXPECT_EQ(*c, totp_code(rfc_key(), window_start + 30, 30, 6));
  // Two counters can share a six-digit code by chance, so this holds for these fixed times and is
  // no general rule.
  EXPECT_NE(*a, *c);
}

struct SecretCase {
  const char* name;
  std::string input;
  std::string expected;  // the code at t = 59, or the error text
  bool ok;
};

class GenerateTotp : public ::testing::TestWithParam<SecretCase> {};

TEST_P(GenerateTotp, Case) {
  const auto& c = GetParam();
  // Second 59 lies in window 1 (59 / 30), so every accepted spelling of the RFC secret must give
  // 287082.
  auto code = generate_totp_at(c.input, 59);
  if (c.ok) {
    ASSERT_TRUE(code.ok()) << code.error();
    EXPECT_EQ(*code, c.expected);
  } else {
    ASSERT_FALSE(code.ok()) << *code;
    EXPECT_EQ(code.error(), c.expected);
  }
}

// Exactly six digits, once trimmed, come back as the code itself. Five or seven are read as Base32
// and fail at the first character outside A-Z and 2-7: the 1 in 12345, the 8 in 2345678.
INSTANTIATE_TEST_SUITE_P(
    Secrets, GenerateTotp,
    ::testing::Values(
        SecretCase{"upper_run", kRfcSecret, "287082", true},
        SecretCase{"lower_case", "gezdgnbvgy3tqojqgezdgnbvgy3tqojq", "287082", true},
        SecretCase{"groups_blank", "GEZD GNBV GY3T QOJQ GEZD GNBV GY3T QOJQ", "287082", true},
        SecretCase{"groups_dash", "gezd-gnbv-gy3t-qojq-gezd-gnbv-gy3t-qojq", "287082", true},
        SecretCase{"fill_chars", "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ====", "287082", true},
        SecretCase{"fill_inside_and_tabs", "\tGEZDGNBV=GY3TQOJQ\nGEZDGNBVGY3TQOJQ ", "287082",
                   true},
        SecretCase{"unicode_space", "GEZDGNBVGY3TQOJQ\xE2\x80\x83GEZDGNBVGY3TQOJQ", "287082", true},
        SecretCase{"six_digits_pass", "  123456 ", "123456", true},
        SecretCase{"six_digits_leading_zero", "012345", "012345", true},
        SecretCase{"empty", "", "TOTP secret is empty", false},
        SecretCase{"only_blanks", "   ", "TOTP secret is empty", false},
        SecretCase{"only_dashes_and_fill", " -- == -", "TOTP secret is empty", false},
        SecretCase{"five_digits", "12345", "Invalid Base32 character '1' in TOTP secret", false},
        SecretCase{"seven_digits", "2345678", "Invalid Base32 character '8' in TOTP secret", false},
        SecretCase{"non_ascii", "ABC\xC3\xA9", "Invalid Base32 character '\xC3\xA9' in TOTP secret",
                   false},
        SecretCase{"broken_utf8", "AB\xFF",
                   "Invalid Base32 character '\xEF\xBF\xBD' in TOTP secret", false},
        SecretCase{"punctuation", "ABC!", "Invalid Base32 character '!' in TOTP secret", false}),
    [](const auto& info) { return std::string(info.param.name); });

// Each character adds five bits, highest first, and an incomplete last byte is dropped. MY is
// 01100 11000: the first eight bits make 0x66, the last two fall away.
TEST(DecodeBase32Secret, BitOrderAndDroppedTail) {
  struct Case {
    std::string input;
    std::vector<std::uint8_t> bytes;
  };
  const Case cases[] = {
      {"A", {}},                                             // five bits: no whole byte
      {"MY", {0x66}},                                        // "f"
      {"MZXQ", {0x66, 0x6F}},                                // "fo"
      {"MZXW6", {0x66, 0x6F, 0x6F}},                         // "foo"
      {"mzxw6ytboi", {0x66, 0x6F, 0x6F, 0x62, 0x61, 0x72}},  // "foobar"
      {"7777777777777777", std::vector<std::uint8_t>(10, 0xFF)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    auto bytes = decode_base32_secret(c.input);
    ASSERT_TRUE(bytes.ok()) << bytes.error();
    EXPECT_EQ(*bytes, c.bytes);
  }
}

TEST(GenerateTotpClock, ReturnsSixDigitsFromTheClock) {
  auto code = generate_totp(kRfcSecret);
  ASSERT_TRUE(code.ok()) << code.error();
  ASSERT_EQ(code->size(), 6u);
  for (char ch : *code) EXPECT_TRUE(ch >= '0' && ch <= '9');
}

}  // namespace
}  // namespace tarvine
