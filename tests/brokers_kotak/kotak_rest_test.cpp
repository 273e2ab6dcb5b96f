// The small Kotak Neo text rules and the proxied client's refusal.
#include <gtest/gtest.h>

#include "core/brokers/kotak/kotak_rest.h"

namespace tarvine {
namespace {

// Pins small text rules as tables of input and expected output, then checks when a client may be
// built without a proxy. The functions under test share no state, so the tests can run in any
// order. The proxy test passes its own allow_direct callback, which keeps its result independent
// of the environment of the machine.
TEST(KotakRest, MobileNumbers) {
  // Separators are dropped and the digit count decides the prefix: ten digits get +91, while the
  // 11 and 12 digit inputs get just a plus. Text without digits gives an empty string, except that
  // a lone plus stays.
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"  98765-43210  ", "+919876543210"}, {"+91 98765 43210", "+919876543210"},
      {"919876543210", "+919876543210"},    {"98765432101", "+98765432101"},
      {"abc", ""},                          {"", ""},
      {"(987) 654-3210", "+919876543210"},  {"+", "+"},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_kotak_mobile(c.in), c.out) << c.in;
}

TEST(KotakRest, Intervals) {
  // Input is trimmed and case is ignored, so " 15M " means 15 minutes. The day span grows with the
  // interval: 30 for 1 to 5 minutes, 60 for 10 and 15, 90 for 30 and 60, 180 for D and W. Unknown
  // or empty text falls back to D.
  const struct {
    const char* in;
    const char* code;
    std::uint32_t days;
  } cases[] = {
      {" 15M ", "15min", 60}, {"1h", "60min", 90}, {"W", "W", 180},   {"1d", "D", 180},
      {"2m", "D", 180},       {"", "D", 180},      {"1", "1min", 30}, {"3min", "3min", 30},
      {"5m", "5min", 30},     {"10", "10min", 60}, {"30m", "30min", 90}, {"60MIN", "60min", 90},
      {"week", "W", 180},     {"1w", "W", 180},    {"day", "D", 180},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(kotak_interval(c.in), (KotakInterval{c.code, c.days})) << c.in;
  }
}

TEST(KotakRest, DigitsSlashesAndEmptyTexts) {
  // Empty text passes because it holds no character that is not a digit; a caller that needs a
  // number has to test for emptiness as well.
  EXPECT_TRUE(is_all_digits(""));
  EXPECT_TRUE(is_all_digits("012345"));
  EXPECT_FALSE(is_all_digits("12345a"));
  EXPECT_FALSE(is_all_digits(" 1"));

  EXPECT_EQ(trim_trailing_slashes(std::nullopt), std::nullopt);
  EXPECT_EQ(trim_trailing_slashes("https://x/api//"), "https://x/api");
  EXPECT_EQ(trim_trailing_slashes("///"), "");
  EXPECT_EQ(trim_trailing_slashes("a/b"), "a/b");
  EXPECT_EQ(non_empty_string(std::nullopt), std::nullopt);
  EXPECT_EQ(non_empty_string(""), std::nullopt);
  // Blanks count as content here, since this function does not trim.
  EXPECT_EQ(non_empty_string(" "), " ");
  // Chained, the two helpers turn a URL made of slashes into "no value": "/" becomes "" and then
  // nullopt.
  EXPECT_EQ(non_empty_string(trim_trailing_slashes("/")), std::nullopt);
}

TEST(KotakRest, SidsAreRequired) {
  // The reply feeds the error text and does not decide the outcome: with a sid present, the same
  // error body still leads to success.
  const auto reply = nlohmann::json::parse(R"({"stCode":1004,"errMsg":"Invalid MPIN"})");
  EXPECT_EQ(*require_view_sid("abc", 200, reply), "abc");
  // An empty sid is accepted; what fails is an absent one, even when the status is 200.
  EXPECT_EQ(*require_validate_sid("", 200, reply), "");
  EXPECT_EQ(require_view_sid(std::nullopt, 200, reply).error(),
            "Kotak tradeApiLogin missing view sid (200 OK): stCode=1004, message=Invalid MPIN");
  EXPECT_EQ(require_validate_sid(std::nullopt, 401, reply).error(),
            "Kotak tradeApiValidate missing sid (401 Unauthorized): stCode=1004, message=Invalid MPIN");
}

TEST(KotakRest, DirectEgressSwitch) {
  // The word "true" matches in any case, but blanks are not trimmed, so " 1" is refused. An unset
  // variable (null) and an empty one both refuse.
  const struct {
    const char* value;
    bool allows;
  } cases[] = {{nullptr, false}, {"1", true},   {"true", true}, {"TRUE", true}, {"True", true},
               {" 1", false},    {"1 ", false}, {"yes", false}, {"0", false},   {"", false}};
  for (const auto& c : cases) {
    EXPECT_EQ(direct_egress_value_allows(c.value), c.allows) << (c.value ? c.value : "(unset)");
  }
}

TEST(KotakRest, ClientNeedsAProxyUnlessDirectEgressIsAllowed) {
  BrokerCredentials c;
  c.broker_type = BrokerType::kotak;
  // A proxy of blanks counts as no proxy, so the callback decides: refused here, allowed in the
  // next step with the same credentials.
  c.proxy_url = "   ";
  KotakNetOptions refuse;
  refuse.allow_direct = [] { return false; };
  auto client = kotak_http_client(c, 20, refuse);
  ASSERT_FALSE(client);
  EXPECT_EQ(client.error(), kKotakProxyRequiredText);

  KotakNetOptions allow;
  allow.allow_direct = [] { return true; };
  auto direct = kotak_http_client(c, 20, allow);
  ASSERT_TRUE(direct) << direct.error();
  EXPECT_EQ(direct->options().proxy.value_or(""), "");
  EXPECT_EQ(direct->options().timeout_secs, 20);

  c.proxy_url = " http://127.0.0.1:3128 ";
  // With a proxy set, the refusing callback does not matter. The URL is stored without the blanks
  // around it.
  auto proxied = kotak_http_client(c, 15, refuse);
  ASSERT_TRUE(proxied) << proxied.error();
  EXPECT_EQ(proxied->options().proxy, "http://127.0.0.1:3128");
}

}  // namespace
}  // namespace tarvine
