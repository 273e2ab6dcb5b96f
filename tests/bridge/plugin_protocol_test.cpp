/*
 * Checks the plugin's text protocol by calling its functions directly, without a socket. Incoming
 * text passes through trim_view and parse_request into a PluginRequest, and parse_bar_count is
 * tried alone on the count word. In the other direction, bars go through format_bar_reply and
 * symbols through append_tick_line, and the resulting text is compared byte for byte. The tests
 * share no state, so their order does not matter.
 */
#include "core/bridge/plugin_protocol.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>

#include <fmt/format.h>

#include "core/base/text.h"

namespace tarvine {
namespace {

struct ParseCase {
  const char* raw;  // as received; trimmed before parsing, like the server does
  PluginRequest expect;
};

TEST(PluginProtocol, ParsesRequests) {
  using K = RequestKind;
  // ping and stream match in any ASCII case but must be the whole trimmed line. GET_BARS must be
  // upper case with a plain space right after it; a tab is accepted only further on, between
  // ticker and count.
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
    // The whole struct is compared, so Ping, Stream and Ignored results must also keep the empty
    // symbol and the count 5000.
    EXPECT_EQ(parse_request(trim_view(c.raw)), c.expect);
  }
}

TEST(PluginProtocol, BarCounts) {
  // One leading plus and leading zeros are accepted; what does not parse as an unsigned 64-bit
  // number falls back to 5000 and is no error. 0 stays 0, which the server test uses to fetch all
  // stored bars.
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
  // Must print in full; going through a signed integer or a double would change the digits.
  b.volume = std::numeric_limits<std::uint64_t>::max();
  b.open_interest = 77;
  EXPECT_EQ(format_bar_reply({a, b}),
            "BARS 2\n"
            "20240115,91500,100.0000,101.2346,100.0000,0.1000,1234,0\n"
            "20240116,0,1000000.0000,1000000.5000,-2.2500,3.0000,18446744073709551615,77\n"
            "END\n");
  // Even an empty reply keeps its header and END line, so a reader can tell where it stops.
  EXPECT_EQ(format_bar_reply({}), "BARS 0\nEND\n");
}

// The reply's own price writer agrees with general "%.4f" formatting,
// including exact ties (to even), tiny, negative and huge values.
TEST(PluginProtocol, PricesMatchGeneralFormatting) {
  // 0.03125 lies exactly between 0.0312 and 0.0313 and goes down to the even 0.0312; 0.09375 goes
  // up to 0.0938.
  std::vector<double> prices{0.0, -0.0, 0.03125, 0.09375, -0.03125, 2.5e-5, 7.5e-5, 4.9999e-5, 1e-320,
                             -1e-7, 0.1, 0.00015, 123.45675, 99999.99995, 999999999999999.9,
                             1e15, 1e15 + 0.5, 4503599627370496.5, 1e300, -1e300,
                             std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity(),
                             std::numeric_limits<double>::denorm_min()};
  std::mt19937_64 rng(7);
  for (int i = 0; i < 20000; ++i) {
    // The exponent runs from -4 to 13, so magnitudes reach from below one printed digit up to
    // 1e13.
    const double scale = std::pow(10.0, static_cast<double>(rng() % 18) - 4);
    prices.push_back(std::uniform_real_distribution<double>(-scale, scale)(rng));
    prices.push_back(static_cast<double>(rng() % 100000000) / 10000.0 + (rng() % 2 ? 0.00005 : 0.0));
    // k / 64 is k * 156.25 ten-thousandths, a tie when k % 4 is 2: k = 2 gives 312.5.
    prices.push_back(static_cast<double>(rng() % 4096) / 64.0);  // many exact ties
  }
  std::vector<Bar> bars;
  std::string expected = fmt::format("BARS {}\n", prices.size());
  for (double p : prices) {
    Bar b;
    // The other fields are not set, yet are expected to print as 0, so this relies on a fresh Bar
    // being zeroed.
    b.open = b.high = b.low = b.close = p;
    bars.push_back(b);
    expected += fmt::format("0,0,{0:.4f},{0:.4f},{0:.4f},{0:.4f},0,0\n", p);
  }
  expected += "END\n";
  EXPECT_EQ(format_bar_reply(bars), expected);
  Bar nan;
  nan.open = std::nan("");
  // NaN is checked apart from the list above because fmt writes it as "nan".
  EXPECT_EQ(format_bar_reply({nan}), "BARS 1\n0,0,NaN,0.0000,0.0000,0.0000,0,0\nEND\n");
}

TEST(PluginProtocol, TickLine) {
  std::string out;
  // Both calls share one string: a line is appended and earlier text kept.
  append_tick_line(out, "NIFTY");
  append_tick_line(out, "BANK NIFTY");
  EXPECT_EQ(out, "TICK NIFTY\nTICK BANK NIFTY\n");
}

}  // namespace
}  // namespace tarvine
