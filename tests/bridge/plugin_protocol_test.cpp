#include "core/bridge/plugin_protocol.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "core/base/text.h"

namespace tarvine {
namespace {

struct ParseCase {
  const char* raw;  // as received; trimmed before parsing, like the server does
  PluginRequest expect;
};

TEST(PluginProtocol, ParsesRequests) {
  using K = RequestKind;
  const ParseCase cases[] = {
      {"ping", {K::Ping, "", 5000}},
      {"PING", {K::Ping, "", 5000}},
      {"PiNg", {K::Ping, "", 5000}},
      {"   ping\r\n", {K::Ping, "", 5000}},
      {"ping now", {K::Ignored, "", 5000}},
      {"pingx", {K::Ignored, "", 5000}},
      {"stream", {K::Stream, "", 5000}},
      {"STREAM\r\n", {K::Stream, "", 5000}},
      {"StReAm", {K::Stream, "", 5000}},
      {"stream now", {K::Ignored, "", 5000}},
      {"GET_BARS NIFTY 100", {K::GetBars, "NIFTY", 100}},
      {"GET_BARS NIFTY", {K::GetBars, "NIFTY", 5000}},
      {"GET_BARS   NIFTY   7   extra words", {K::GetBars, "NIFTY", 7}},
      {"GET_BARS NIFTY\t3", {K::GetBars, "NIFTY", 3}},
      // A ticker holding a space is cut there; its second word is the count.
      {"GET_BARS NIFTY 50 2", {K::GetBars, "NIFTY", 50}},
      {"GET_BARS NIFTY\xC2\xA0" "9", {K::GetBars, "NIFTY", 9}},  // U+00A0 separates too
      {"GET_BARS", {K::Ignored, "", 5000}},
      {"GET_BARS    ", {K::Ignored, "", 5000}},  // trimmed to the bare word
      {"GET_BARS\tNIFTY 5", {K::Ignored, "", 5000}},
      {"get_bars NIFTY 5", {K::Ignored, "", 5000}},
      {"Get_Bars NIFTY 5", {K::Ignored, "", 5000}},
      {"", {K::Ignored, "", 5000}},
      {"hello", {K::Ignored, "", 5000}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.raw);
    EXPECT_EQ(parse_request(trim_view(c.raw)), c.expect);
  }
}

TEST(PluginProtocol, BarCounts) {
  const struct {
    const char* word;
    std::uint64_t count;
  } cases[] = {
      {"5", 5},
      {"+5", 5},
      {"0", 0},
      {"007", 7},
      {"18446744073709551615", 18446744073709551615ull},
      {"18446744073709551616", 5000},  // overflow
      {"99999999999999999999999", 5000},
      {"-5", 5000},
      {"-0", 5000},
      {"+", 5000},
      {"-", 5000},
      {"++5", 5000},
      {"", 5000},
      {"abc", 5000},
      {"12a", 5000},
      {"1.5", 5000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(parse_bar_count(c.word), c.count);
  }
}

TEST(PluginProtocol, BarReplyFormat) {
  Bar a;
  a.date = 20240115;
  a.time = 91500;
  a.open = 100;
  a.high = 101.23456;
  a.low = 99.99996;  // rounds up across the point
  a.close = 0.1;
  a.volume = 1234;
  a.open_interest = 0;
  Bar b;
  b.date = 20240116;
  b.time = 0;
  b.open = 1e6;
  b.high = 1e6 + 0.5;
  b.low = -2.25;
  b.close = 3;
  b.volume = std::numeric_limits<std::uint64_t>::max();
  b.open_interest = 77;
  EXPECT_EQ(format_bar_reply({a, b}),
            "BARS 2\n"
            "20240115,91500,100.0000,101.2346,100.0000,0.1000,1234,0\n"
            "20240116,0,1000000.0000,1000000.5000,-2.2500,3.0000,18446744073709551615,77\n"
            "END\n");
  EXPECT_EQ(format_bar_reply({}), "BARS 0\nEND\n");
}

TEST(PluginProtocol, TickLine) {
  std::string out;
  append_tick_line(out, "NIFTY");
  append_tick_line(out, "BANK NIFTY");
  EXPECT_EQ(out, "TICK NIFTY\nTICK BANK NIFTY\n");
}

}  // namespace
}  // namespace tarvine
