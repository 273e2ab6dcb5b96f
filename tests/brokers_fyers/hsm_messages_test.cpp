/*
 * Checks the byte level of the FYERS HSM protocol: reading the key out of an access token,
 * building the requests to send and classifying the frames received. Expected requests are spelled
 * out field by field with the big-endian Bytes builder, so a wrong length or order shows up as a
 * byte difference. Received frames come from the test:: helpers and reach the parser as byte
 * spans, together with the acknowledgement interval in force, because that interval decides a data
 * frame's layout. No socket or system clock takes part; the token tests pass a fixed time.
 */
#include "core/brokers/fyers/hsm_messages.h"

#include <gtest/gtest.h>

#include "tests/brokers_fyers/hsm_frames.h"

namespace tarvine {
namespace {

using test::Bytes;

// The span borrows the string's storage. A temporary string therefore works only inside the
// expression that calls the parser, and a string used for longer needs a name.
std::span<const std::uint8_t> span_of(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// The expiry cases sit one second to either side of this time: 1734496201 is accepted and
// 1734496199 is refused.
constexpr std::int64_t kNow = 1734496200;

TEST(FyersHsmKey, TokenForms) {
  const std::string good = test::jwt(R"({"hsm_key":"HK1","exp":1734496201})");
  struct Case {
    std::string token;
    std::string expected;  // the key, or the error text
    bool ok;
  };
  // The accepted rows show what is tolerated: an app id in front, outer spaces, a missing
  // signature segment and base64 padding. An exp that is text, a fraction or 9223372036854775808,
  // one above the largest signed 64-bit value, counts as no expiry and does not fail the token.
  const Case cases[] = {
      {good, "HK1", true},
      {"  APP-100: " + good + " ", "HK1", true},
      {"h." + base64url_encode_unpadded(R"({"hsm_key":"two"})"), "two", true},
      {"h." + base64url_encode_unpadded(R"({"hsm_key":"pad"})") + "==.s", "pad", true},
      {test::jwt(R"({"hsm_key":"k","exp":"soon"})"), "k", true},
      {test::jwt(R"({"hsm_key":"k","exp":12.5})"), "k", true},
      {test::jwt(R"({"hsm_key":"k","exp":9223372036854775808})"), "k", true},
      {"nodots", "Invalid FYERS JWT format (expected 3 dot-separated segments)", false},
      {"", "Invalid FYERS JWT format (expected 3 dot-separated segments)", false},
      {test::jwt(R"({"hsm_key":"k","exp":1734496199})"), "FYERS access token is expired (exp < now)", false},
      {test::jwt(R"({"exp":1734496201})"), "'hsm_key' field missing in FYERS JWT payload", false},
      {test::jwt(R"({"hsm_key":5})"), "'hsm_key' field missing in FYERS JWT payload", false},
      {test::jwt(R"([1])"), "'hsm_key' field missing in FYERS JWT payload", false},
  };
  for (const auto& c : cases) {
    auto key = fyers_hsm_key(c.token, kNow);
    ASSERT_EQ(key.ok(), c.ok) << c.token << " -> " << (key ? *key : key.error());
    EXPECT_EQ(key ? *key : key.error(), c.expected) << c.token;
  }
}

TEST(FyersHsmKey, UndecodableAndNonJsonPayloads) {
  // The asterisk is outside the base64url alphabet. The check compares the start of the error and
  // leaves the rest of the text open.
  auto bad = fyers_hsm_key("h.a*b.s", kNow);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().rfind("Failed to base64-decode FYERS JWT payload: ", 0), 0u) << bad.error();
  // This payload decodes well and fails as JSON, so the error must not blame the base64 step.
  auto not_json = fyers_hsm_key("h." + base64url_encode_unpadded("not json") + ".s", kNow);
  ASSERT_FALSE(not_json);
  EXPECT_EQ(not_json.error().find("Failed to base64"), std::string::npos);
  // The JSON here is well formed, but a 70000-byte key could not be described by the two-byte
  // length in the authentication request, which ends at 65535.
  auto huge = fyers_hsm_key(test::jwt("{\"hsm_key\":\"" + std::string(70000, 'k') + "\"}"), kNow);
  EXPECT_FALSE(huge);
}

TEST(FyersHsmRequests, AuthenticationBytes) {
  const std::string got = fyers_auth_request("KEY");
  // The leading length leaves out its own two bytes. With a 3-byte key the request is 4 header
  // bytes plus fields of 6, 4, 4 and 18 bytes, 36 in all, and the length says 34.
  const std::string expected = Bytes()
                                   .u16(3 + 31).u8(1).u8(4)
                                   .u8(1).u16(3).raw("KEY")
                                   .u8(2).u16(1).raw("P")
                                   .u8(3).u16(1).u8(1)
                                   .u8(4).u16(15).raw("PythonSDK-3.2.0");
  EXPECT_EQ(got, expected);
  EXPECT_EQ(got.size(), 3u + 33u);
}

TEST(FyersHsmRequests, ModeSubscribeAndAckBytes) {
  // The number becomes one bit of a 64-bit mask: 11 gives 0x800 in the low half.
  EXPECT_EQ(fyers_full_mode_request(11),
            std::string(Bytes().u16(0).u8(12).u8(2).u8(1).u16(8).u32(0).u32(0x800).u8(2).u16(1).raw("F")));
  // Bytes 7 to 14 hold the mask. The bit position wraps at 64, so 75 sets the same bit as 11.
  EXPECT_EQ(fyers_full_mode_request(75).substr(7, 8), std::string(Bytes().u32(0).u32(0x800)));

  const std::vector<std::string> topics = {"sf|nse_cm|3045", "if|nse_cm|Nifty 50"};
  const std::string payload = Bytes().u16(2).str8(topics[0]).str8(topics[1]);
  // Announced length and real size differ here, and both are pinned: the length field holds the
  // payload plus 18, while the bytes around the payload come to 4 + 3 + 4 = 11.
  EXPECT_EQ(fyers_subscribe_request(topics, 11),
            std::string(Bytes()
                            .u16(static_cast<std::uint16_t>(payload.size() + 18)).u8(4).u8(2)
                            .u8(1).u16(static_cast<std::uint16_t>(payload.size())).raw(payload)
                            .u8(2).u16(1).u8(11)));
  EXPECT_EQ(fyers_subscribe_request(topics, 11).size(), payload.size() + 11);
  // A topic too long for its length byte is left out rather than garbled.
  const std::vector<std::string> with_long = {std::string(256, 'x'), "sf|nse_cm|1"};
  // One length byte reaches 255, so 256 is the first size that does not fit. Comparing whole
  // requests also proves that the topic count drops to 1.
  EXPECT_EQ(fyers_subscribe_request(with_long, 11),
            fyers_subscribe_request(std::vector<std::string>{"sf|nse_cm|1"}, 11));

  // Four different byte values make a wrong byte order visible. The length 9 is the 11 bytes of
  // the request less the length field itself.
  EXPECT_EQ(fyers_ack_request(0x01020304),
            std::string(Bytes().u16(9).u8(3).u8(1).u8(1).u16(4).u32(0x01020304)));
}

TEST(FyersHsmFrames, HeaderKinds) {
  EXPECT_EQ(parse_hsm_frame(span_of(test::auth_reply(5)), 0), HsmFrame(HsmAuthReply{5}));
  EXPECT_EQ(parse_hsm_frame(span_of(test::auth_reply(7, "longer result")), 0), HsmFrame(HsmAuthReply{7}));
  // Exactly 14 bytes with an empty first value still carries the interval.
  EXPECT_EQ(parse_hsm_frame(span_of(test::auth_reply(3, "")), 0), HsmFrame(HsmAuthReply{3}));
  // The first value's length runs past the interval: no interval.
  const std::string lying = Bytes().u16(0).u8(1).u8(2).u8(1).u16(200).raw("0123456789");
  EXPECT_EQ(parse_hsm_frame(span_of(lying), 0), HsmFrame(HsmAuthReply{std::nullopt}));
  EXPECT_EQ(parse_hsm_frame(span_of(Bytes().u16(0).u8(9).u32(1)), 0), HsmFrame(HsmIgnoredFrame{}));

  // The data frame's layout follows the connection's interval.
  const std::string numbered = test::data_frame(77, 3, {});
  // The last member is the offset of the first item: 2 + 1 + 4 + 2 = 9 with a message number, and
  // 5 without one.
  EXPECT_EQ(parse_hsm_frame(span_of(numbered), 5), HsmFrame(HsmDataFrame{77, 3, 9}));
  const std::string unnumbered = test::unnumbered_data_frame(2, {});
  EXPECT_EQ(parse_hsm_frame(span_of(unnumbered), 0), HsmFrame(HsmDataFrame{std::nullopt, 2, 5}));

  // Every prefix shorter than the kind's minimum is ignored, and nothing reads past the end.
  for (std::size_t n = 0; n < 9; ++n) {
    const std::string cut = numbered.substr(0, n);
    EXPECT_EQ(parse_hsm_frame(span_of(cut), 1), HsmFrame(HsmIgnoredFrame{})) << n;
  }
  for (std::size_t n = 0; n < 5; ++n) {
    const std::string cut = unnumbered.substr(0, n);
    EXPECT_EQ(parse_hsm_frame(span_of(cut), 0), HsmFrame(HsmIgnoredFrame{})) << n;
  }
  const std::string auth = test::auth_reply(5, "");
  for (std::size_t n = 0; n < auth.size(); ++n) {
    const std::string cut = auth.substr(0, n);
    const HsmFrame parsed = parse_hsm_frame(span_of(cut), 0);
    // Where a cut reply stops being ignored and starts being an authentication reply is left open.
    // What matters is that no prefix yields an interval.
    EXPECT_TRUE(parsed == HsmFrame(HsmIgnoredFrame{}) || parsed == HsmFrame(HsmAuthReply{std::nullopt})) << n;
  }
}

TEST(FyersHsmFrames, AuthReplyIntervalAsAnnounced) {
  // The interval field is read with the width the reply gives it, after a
  // field count that includes it; not above 0 as a signed number means off.
  struct Case {
    std::uint8_t fields;
    std::uint16_t width;
    std::uint32_t value;
    std::optional<std::uint32_t> expected;
  };
  // Zero and nullopt are different results: zero is an announced "off", nullopt means no interval
  // could be read. A field count of 1 hides the interval field, and a width of 5 is more than the
  // four bytes accepted, so both give nullopt.
  const Case cases[] = {
      {2, 4, 5, 5},          {3, 4, 9, 9},          {2, 2, 0x0102, 0x0102}, {2, 1, 7, 7},
      {2, 0, 0, 0},          {2, 4, 0, 0},          {2, 4, 0x80000000u, 0}, {2, 4, 0xFFFFFFFFu, 0},
      {2, 4, 0x7FFFFFFF, 0x7FFFFFFF}, {1, 4, 5, std::nullopt}, {2, 5, 5, std::nullopt},
  };
  for (const auto& c : cases) {
    const std::string reply = test::auth_reply_with(c.fields, c.width, c.value);
    EXPECT_EQ(parse_hsm_frame(span_of(reply), 0), HsmFrame(HsmAuthReply{c.expected}))
        << int(c.fields) << "/" << c.width << "/" << c.value;
    // Cut inside the interval's value: nothing announced.
    if (c.width > 0 && c.fields >= 2 && c.width <= 4) {
      // Rows with width 0 have no value byte to remove, and rows with one field or width 5 give
      // nullopt even uncut, so the condition skips them.
      const std::string cut = reply.substr(0, reply.size() - 1);
      EXPECT_EQ(parse_hsm_frame(span_of(cut), 0), HsmFrame(HsmAuthReply{std::nullopt}));
    }
  }
}

}  // namespace
}  // namespace tarvine
