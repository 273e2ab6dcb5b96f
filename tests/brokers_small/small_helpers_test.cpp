/*
 * Checks small broker helpers by calling them directly with fixed inputs and comparing exact
 * strings or flags. The checksum test relies on one known digest, while the header, error summary
 * and egress tests walk tables of cases. The egress test sets an environment variable for each row
 * before asking the helper.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <nlohmann/json.hpp>

#include "core/brokers/aliceblue/aliceblue_checksum.h"
#include "core/brokers/fyers/fyers_auth.h"
#include "core/brokers/kotak/kotak_rest.h"
#include "core/brokers/zerodha/kite_checksum.h"
#include "tests/fakes/scoped_env.h"

namespace tarvine {
namespace {

// SHA-256 of "abc".
const std::string kAbcDigest = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

TEST(Checksums, JoinTrimmedPartsInOrder) {
  EXPECT_EQ(kite_checksum("a", "b", "c"), kAbcDigest);
  // Blanks around each part, tabs and newlines included, are stripped before the parts are joined
  // with no separator, so the hashed text is still "abc".
  EXPECT_EQ(kite_checksum(" a\t", "\nb ", "  c"), kAbcDigest);
  EXPECT_NE(kite_checksum("c", "b", "a"), kAbcDigest);
  EXPECT_EQ(aliceblue_checksum("a", "b", "c"), kAbcDigest);
  // The bytes E2 80 83 are the UTF-8 form of U+2003. The literal is split because a hex escape
  // takes in every hex digit after it, so a "c" in the same literal would become part of the last
  // escape.
  EXPECT_EQ(aliceblue_checksum("a ", " b",
                               "\xE2\x80\x83"
                               "c"),
            kAbcDigest);  // Unicode blank
  // Three empty parts still give a full digest of 64 hex digits, not an empty string.
  EXPECT_EQ(kite_checksum("", "", "").size(), 64u);
}

TEST(FyersAuthHeader, Cases) {
  struct Case {
    std::string api_key, token, expected;
  };
  // A blank api_key drops the prefix and its colon, but an empty token keeps the colon.
  const Case cases[] = {
      {"APP-100", " jwt ", "APP-100:jwt"},
      {" APP-100 ", "jwt", "APP-100:jwt"},
      {"APP-100", "OTHER:jwt", "OTHER:jwt"},  // token already carries an app id
      {"", "jwt", "jwt"},
      {"   ", "jwt", "jwt"},
      {"APP", "", "APP:"},
  };
  for (const auto& c : cases) {
    BrokerCredentials creds = default_broker_credentials(BrokerType::fyers);
    creds.api_key = c.api_key;
    creds.access_token = c.token;
    EXPECT_EQ(fyers_auth_header(creds), c.expected) << c.api_key << "|" << c.token;
  }
}

TEST(KotakErrorSummary, Cases) {
  struct Case {
    const char* reply;
    std::string expected;
  };
  // A key that is present but unusable hides its fallback: a null stCode gives "unknown" although
  // code is 5. The 18446744073709551615 row exceeds the signed 64-bit range.
  const Case cases[] = {
      {R"({"stCode":1004,"errMsg":"Invalid MPIN"})", "stCode=1004, message=Invalid MPIN"},
      {R"({"code":"900901","message":"Invalid Credentials"})",
       "stCode=900901, message=Invalid Credentials"},
      {R"({"stCode":null,"code":5})", "stCode=unknown, message=request rejected"},
      {R"({"code":-7,"error":"x"})", "stCode=-7, message=x"},
      {R"({"stCode":1.5,"errMsg":3,"message":"skipped"})",
       "stCode=unknown, message=request rejected"},
      {R"({"stCode":18446744073709551615})", "stCode=unknown, message=request rejected"},
      {R"({"message":"line\none\ttab\u0085end\u007f"})", "stCode=unknown, message=lineonetabend"},
      {R"([1,2])", "stCode=unknown, message=request rejected"},
      {R"("text")", "stCode=unknown, message=request rejected"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(kotak_error_summary(nlohmann::json::parse(c.reply)), c.expected) << c.reply;
  }
  nlohmann::json long_reply = {{"stCode", 1},
                               {"errMsg", std::string(150, 'a') + std::string(150, 'b')}};
  EXPECT_EQ(kotak_error_summary(long_reply), "stCode=1, message=" + std::string(120, 'a'));
  // The limit of 120 counts characters, not bytes: 119 letters plus one two-byte character fit,
  // and the second is dropped whole.
  nlohmann::json unicode = {{"errMsg", std::string(119, 'a') + "\xC3\xA9\xC3\xA9"}};
  EXPECT_EQ(kotak_error_summary(unicode),
            "stCode=unknown, message=" + std::string(119, 'a') + "\xC3\xA9");
}

TEST(DirectEgressAllowed, OnlyOneOrTrue) {
  struct Case {
    const char* value;  // nullptr: unset
    bool allowed;
  };
  // Letter case is ignored but blanks are not trimmed, so " 1" and "true " are refused.
  const Case cases[] = {{nullptr, false}, {"1", true},     {"true", true}, {"TRUE", true},
                        {"TrUe", true},   {" 1", false},   {"yes", false}, {"0", false},
                        {"", false},      {"true ", false}};
  for (const auto& c : cases) {
    const tarvine::testing::ScopedEnv env("KOTAK_ALLOW_DIRECT_EGRESS",
                                 c.value ? std::optional<std::string>(c.value) : std::nullopt);
    EXPECT_EQ(direct_egress_allowed(), c.allowed) << (c.value ? c.value : "(unset)");
  }
}

}  // namespace
}  // namespace tarvine
