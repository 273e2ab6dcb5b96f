/*
 * Checks how binary KiteTicker frames become `LiveTick` values, and how token lists become
 * subscription messages. Frames are built with `KitePacket` and `kite_frame`: a two-byte packet
 * count, then for each packet a two-byte length and its bytes. Most tests go through `decode`,
 * which fixes the receipt time and the token map, so a tick's time can be told apart as exchange
 * time or receipt time. The later tests cut frames short, give false counts, feed random bytes and
 * compare a reused `KiteTickDecoder` with a fresh decode of the same frame.
 */
#include "core/brokers/zerodha/kite_ticks.h"

#include <random>

#include <gtest/gtest.h>

#include "core/base/ist.h"
#include "tests/brokers_zerodha/kite_packets.h"

namespace tarvine {
namespace {

using test::kite_frame;
using test::KitePacket;

constexpr std::int64_t kReceived = 1'704'167'100;  // 2024-01-02 09:15:00 IST

// Token 408065 (low byte 1: divisor 100) and the NIFTY index (low byte 9).
const KiteTokenMap kMap = {
    {408065u, {"NSE:408065", "INFY"}},
    {256265u, {"NSE:256265", "NIFTY"}},
    {3u, {"3", "CDSX"}},
    {6u, {"6", "SIX"}},
    {12u, {"12", "TWELVE"}},
    {1u, {"1", "ONE"}},
};

// Uses the free function, which starts afresh on each call, so one test's frames cannot influence
// each other here.
std::vector<LiveTick> decode(const std::vector<std::uint8_t>& frame, const KiteTokenMap& map = kMap) {
  return decode_kite_ticks(frame, map, kReceived);
}

// Fills the fields a 44-byte packet has: last quantity at 8, volume at 16, then open, high, low
// and close at 28, 32, 36 and 40. Prices are in hundredths, so 149000 is an open of 1490. With a
// length of 184 the same fields form the start of a full packet.
KitePacket quote(std::size_t len) {
  KitePacket p(len, 408065, 150025);  // 1500.25
  p.put(8, 75).put(16, 123456).put_signed(28, 149000).put_signed(32, 151000);
  p.put_signed(36, 148500).put_signed(40, 149900);
  return p;
}

TEST(KiteTicks, EveryModeFillsItsFields) {
  KitePacket full = quote(184);
  // A full packet adds open interest at 48, the exchange time at 60, and the best bid and ask
  // prices at 68 and 128.
  full.put(48, 9999).put(60, 1'700'000'000).put_signed(68, 150000).put_signed(128, 150050);
  KitePacket index28(28, 256265, 2150055);
  // Index packets order their prices differently from quotes: high, low, open, close from offset
  // 8. Reading them in quote order would give an open of 21600 instead of 21450.
  index28.put_signed(8, 2160000).put_signed(12, 2140000).put_signed(16, 2145000).put_signed(20, 2149000);
  KitePacket index32(32, 256265, 2150055);
  index32.put_signed(8, 2160000).put_signed(12, 2140000).put_signed(16, 2145000).put_signed(20, 2149000);
  // The four bytes that a 32-byte index packet has beyond the 28-byte one are the exchange time.
  index32.put(28, 1'700'000'060);

  struct Case {
    const char* name;
    KitePacket packet;
    LiveTick want;
  };
  // Builds the whole expected tick, so that the comparison also catches a field that should have
  // stayed at zero. Date and time text come from the same `ist` helpers for every case; the
  // literal checks at the end of the test pin down what those helpers give.
  const auto tick = [](std::string key, std::string sym, double last, std::uint64_t qty, double o,
                       double h, double l, double c, std::uint64_t vol, std::uint64_t oi, double bid,
                       double ask, std::int64_t secs) {
    LiveTick t;
    t.broker_key = std::move(key);
    t.symbol = std::move(sym);
    t.source = "zerodha_ws";
    t.last_price = last;
    t.last_qty = qty;
    t.open = o;
    t.high = h;
    t.low = l;
    t.close = c;
    t.volume = vol;
    t.open_interest = oi;
    t.bid = bid;
    t.ask = ask;
    t.time_secs = secs;
    t.time = ist::format_time(secs);
    t.date = ist::format_date(secs);
    return t;
  };
  // The packet length alone selects the layout. With 8 bytes there is only a last price, which
  // then also fills open, high, low and close. Packets without an exchange time take the receipt
  // time.
  const Case cases[] = {
      {"ltp", KitePacket(8, 408065, 150025),
       tick("NSE:408065", "INFY", 1500.25, 0, 1500.25, 1500.25, 1500.25, 1500.25, 0, 0, 0, 0, kReceived)},
      {"quote", quote(44),
       tick("NSE:408065", "INFY", 1500.25, 75, 1490, 1510, 1485, 1499, 123456, 0, 0, 0, kReceived)},
      {"full", full,
       tick("NSE:408065", "INFY", 1500.25, 75, 1490, 1510, 1485, 1499, 123456, 9999, 1500, 1500.5,
            1'700'000'000)},
      {"index28", index28,
       tick("NSE:256265", "NIFTY", 21500.55, 0, 21450, 21600, 21400, 21490, 0, 0, 0, 0, kReceived)},
      {"index32", index32,
       tick("NSE:256265", "NIFTY", 21500.55, 0, 21450, 21600, 21400, 21490, 0, 0, 0, 0,
            1'700'000'060)},
  };
  for (const auto& c : cases) {
    const auto ticks = decode(kite_frame({c.packet}));
    ASSERT_EQ(ticks.size(), 1u) << c.name;
    EXPECT_EQ(ticks[0], c.want) << c.name;
  }
  // The exchange time is shown in India time.
  EXPECT_EQ(decode(kite_frame({full}))[0].time, "03:43:20");
  // 1,700,000,000 is 22:13:20 UTC on 14 November; adding 5:30 gives 03:43:20 on the 15th, so the
  // date moves on as well.
  EXPECT_EQ(decode(kite_frame({full}))[0].date, "2023-11-15");
}

TEST(KiteTicks, DivisorFollowsTheSegmentCode) {
  // The same raw price, 750,000,000, is used for each token, so the result shows the divisor:
  // 10,000,000 for low byte 3, 10,000 for 6 and 12, and 100 for 1.
  const struct {
    std::uint32_t token;
    double want;
  } cases[] = {{3, 75.0}, {6, 75000.0}, {12, 75000.0}, {1, 7500000.0}};
  for (const auto& c : cases) {
    const auto ticks = decode(kite_frame({KitePacket(8, c.token, 750'000'000)}));
    ASSERT_EQ(ticks.size(), 1u) << c.token;
    EXPECT_DOUBLE_EQ(ticks[0].last_price, c.want) << c.token;
  }
}

TEST(KiteTicks, FallbacksAndTimes) {
  // Zero or negative open/high/low/close become the last price; bid/ask stay.
  KitePacket zeros(184, 408065, 150025);
  // Open is zero and high is negative, while low and close are left unset, so each of the four
  // takes the fallback. The exchange time sits exactly on the limit, which must be exceeded to
  // count.
  zeros.put_signed(28, 0).put_signed(32, -5).put(60, 1'000'000'000);
  const auto ticks = decode(kite_frame({zeros}));
  ASSERT_EQ(ticks.size(), 1u);
  EXPECT_EQ(ticks[0].open, 1500.25);
  EXPECT_EQ(ticks[0].high, 1500.25);
  EXPECT_EQ(ticks[0].low, 1500.25);
  EXPECT_EQ(ticks[0].close, 1500.25);
  EXPECT_EQ(ticks[0].bid, 0.0);
  EXPECT_EQ(ticks[0].ask, 0.0);
  EXPECT_EQ(ticks[0].time_secs, kReceived) << "1,000,000,000 is not above the threshold";
}

TEST(KiteTicks, UnusablePacketsAreSkippedButCounted) {
  std::vector<KitePacket> packets;
  // Lengths on either side of the accepted 8, 28, 32, 44 and 184, along with empty, tiny and
  // oversized packets. A length in between is not read as the next smaller layout.
  for (std::size_t len : {0, 4, 7, 9, 27, 29, 31, 33, 43, 45, 183, 185, 300}) {
    packets.emplace_back(len, 408065, 150025);
  }
  packets.emplace_back(8, 408065, 0);       // last price 0
  packets.emplace_back(8, 408065, -100);    // negative
  packets.emplace_back(8, 999999, 150025);  // unknown token
  packets.emplace_back(8, 408065, 150025);  // the only usable one
  const auto ticks = decode(kite_frame(packets));
  // The usable packet comes last, so it is found only if each rejected one was stepped over by its
  // stated length.
  ASSERT_EQ(ticks.size(), 1u);
  EXPECT_EQ(ticks[0].symbol, "INFY");

  // The count limits what is read: a fourth packet after a count of 3 is not read.
  EXPECT_EQ(decode(kite_frame({KitePacket(8, 408065, 1), KitePacket(8, 408065, 2),
                               KitePacket(8, 408065, 3), KitePacket(8, 408065, 4)},
                              3))
                .size(),
            3u);
  EXPECT_TRUE(decode(kite_frame({KitePacket(8, 408065, 150025)}), {}).empty()) << "empty map";
}

TEST(KiteTicks, ShortAndTruncatedFramesNeverReadPastTheEnd) {
  const auto one = kite_frame({KitePacket(8, 408065, 150025)});
  EXPECT_EQ(decode(one).size(), 1u);
  // Every prefix of a frame of all kinds: no crash, never more ticks than whole packets.
  const auto frame = kite_frame({quote(184), KitePacket(8, 408065, 150025), quote(44),
                                 KitePacket(32, 256265, 2150055)});
  for (std::size_t n = 0; n <= frame.size(); ++n) {
    // The prefix is copied into a vector of exactly `n` bytes. A read past the end then leaves the
    // buffer, where a memory checker can notice it, instead of landing in the rest of the full
    // frame.
    std::vector<std::uint8_t> cut(frame.begin(), frame.begin() + static_cast<std::ptrdiff_t>(n));
    const auto ticks = decode_kite_ticks(std::span(cut.data(), cut.size()), kMap, kReceived);
    std::size_t whole = 0;
    // Counts whole packets independently of the decoder, starting after the two count bytes. The
    // first packet ends at 188 and the second at 198, so a cut at 197 holds one whole packet and a
    // cut at 198 holds two.
    for (std::size_t pos = 2, k = 0; k < 4 && pos + 2 <= n; ++k) {
      const std::size_t len = (std::size_t{cut[pos]} << 8) | cut[pos + 1];
      if (pos + 2 + len > n) break;
      pos += 2 + len;
      ++whole;
    }
    // Up to three bytes cannot hold the count and a first length, so there is nothing to decode.
    EXPECT_EQ(ticks.size(), n <= 3 ? 0u : whole) << n;
  }
  // A count that promises 3 packets with only 2 present yields the 2.
  EXPECT_EQ(decode(kite_frame({KitePacket(8, 408065, 1), KitePacket(8, 408065, 2)}, 3)).size(), 2u);
  EXPECT_TRUE(decode({0x00}).empty());
  EXPECT_TRUE(decode({0x00, 0x01, 0x00}).empty());
}

// The header's packet count must not size the result: `ff ff 00 00` once
// reserved room for 65,535 ticks (16 MB).
TEST(KiteTicks, RoomIsReservedForWhatTheBytesCanHold) {
  // `most` is the frame size less the two count bytes, divided by 10: 4 bytes give 0, 12 bytes
  // give 1 and 202 bytes give 20.
  const struct {
    const char* name;
    std::vector<std::uint8_t> frame;
    std::size_t most;  // packets of 2 + 8 bytes that fit in the frame
  } cases[] = {
      {"count 65535, nothing after", {0xff, 0xff, 0x00, 0x00}, 0},
      {"count 65535, one short packet", kite_frame({KitePacket(8, 408065, 1)}, 0xffff), 1},
      {"count 65535, 200 filler bytes", [] {
         std::vector<std::uint8_t> f{0xff, 0xff};
         f.resize(202, 0);
         return f;
       }(),
       20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto ticks = decode(c.frame);
    // Capacity is compared, not size, because room reserved in excess would leave the number of
    // ticks unchanged.
    EXPECT_LE(ticks.capacity(), c.most);
  }
}

// The read loop keeps one decoder (and one tick buffer) for all of a
// connection's frames: what it carries from frame to frame must never show in
// a tick. Each frame is decoded by the long-lived decoder and afresh.
TEST(KiteTicks, ALongLivedDecoderGivesEachFrameItsOwnTicks) {
  constexpr std::uint32_t kLastOfJan2 = 1'704'220'199;  // 2024-01-02 23:59:59 IST
  // Full packets that differ only in their exchange time, so a difference between two decodes can
  // come only from how time is handled.
  const auto full_at = [](std::uint32_t exchange_time) {
    KitePacket p = quote(184);
    p.put(48, 9999).put(60, exchange_time).put_signed(68, 150000).put_signed(128, 150050);
    return p;
  };
  // The order of the rows is part of the test, as one decoder sees them in sequence. Times stay
  // within a second, cross midnight, return to the earlier day and jump far outside normal dates,
  // with frames that yield no ticks in between.
  const struct {
    const char* name;
    std::vector<std::uint8_t> frame;
    std::int64_t received;
  } frames[] = {
      {"full, exchange time", kite_frame({full_at(kLastOfJan2 - 1)}), kReceived},
      {"last price only: the receipt time", kite_frame({KitePacket(8, 408065, 150025)}), kReceived},
      {"same exchange second", kite_frame({full_at(kLastOfJan2 - 1)}), kReceived},
      {"last second of the day", kite_frame({full_at(kLastOfJan2)}), kReceived},
      {"first second of the next day", kite_frame({full_at(kLastOfJan2 + 1)}), kReceived},
      {"quote, received the next day", kite_frame({quote(44)}), kLastOfJan2 + 5},
      {"quote, received back on the first day", kite_frame({quote(44)}), kReceived},
      {"nothing usable", kite_frame({KitePacket(8, 999999, 150025)}), kReceived},
      {"no packets", {0x00, 0x00}, kReceived},
      {"mixed", kite_frame({KitePacket(8, 256265, 2150055), full_at(kLastOfJan2 + 86'400), quote(44)}),
       kReceived + 1},
      {"received outside the calendar", kite_frame({quote(44)}), std::int64_t{1} << 50},
  };
  KiteTickDecoder decoder;
  // The first frame yields one tick, so of these three old entries none may remain.
  std::vector<LiveTick> ticks(3);  // whatever the buffer held is replaced
  for (const auto& f : frames) {
    SCOPED_TRACE(f.name);
    decoder.decode(f.frame, kMap, f.received, ticks);
    EXPECT_EQ(ticks, decode_kite_ticks(f.frame, kMap, f.received));
  }
  // Frames of every packet kind for known tokens, their times around midnight.
  std::mt19937 rng(5);
  // All tokens of the map, with the five accepted lengths below, so each generated packet has a
  // known token and a valid layout.
  const std::uint32_t tokens[] = {408065u, 256265u, 3u, 6u, 12u, 1u};
  const std::size_t lengths[] = {8, 28, 32, 44, 184};
  for (int round = 0; round < 500; ++round) {
    std::vector<KitePacket> packets;
    for (std::size_t n = rng() % 4; n > 0; --n) {
      KitePacket p(lengths[rng() % 5], tokens[rng() % 6], static_cast<std::int32_t>(rng() % 300'000));
      for (std::size_t at = 8; at < 184; at += 4) p.put(at, rng() % 300'000);
      // Runs from three seconds before the last second of the day to two after it, so both dates
      // occur often.
      const std::uint32_t when = kLastOfJan2 - 3 + rng() % 6;
      // Offset 28 is the time in a 32-byte index packet but the open price in a quote; offset 60
      // is the time in a full packet. Setting both covers either layout, and the odd open price
      // does no harm, since only the two decodes are compared.
      p.put(28, when).put(60, when);
      packets.push_back(p);
    }
    const auto frame = kite_frame(packets);
    const std::int64_t received = kLastOfJan2 - 2 + static_cast<std::int64_t>(rng() % 4);
    decoder.decode(frame, kMap, received, ticks);
    ASSERT_EQ(ticks, decode_kite_ticks(frame, kMap, received)) << round;
  }
}

// The seed is fixed, so a failing round can be run again. There is no expected content, only the
// bound on the number of ticks.
TEST(KiteTicks, RandomBytesNeverCrash) {
  std::mt19937 rng(11);
  for (int round = 0; round < 3000; ++round) {
    std::vector<std::uint8_t> frame(rng() % 400);
    for (auto& b : frame) b = static_cast<std::uint8_t>(rng());
    // Clearing the high byte in every second round keeps the count at 255 or below; otherwise
    // nearly all counts would be in the thousands.
    if (frame.size() >= 2 && round % 2 == 0) frame[0] = 0;  // plausible small counts too
    const auto ticks = decode_kite_ticks(frame, kMap, kReceived);
    // A tick needs at least 10 bytes, 2 for the length and 8 for the packet, so this is an upper
    // bound with one to spare.
    EXPECT_LE(ticks.size(), frame.size() / 10 + 1);
  }
}

TEST(KiteTicks, SubscriptionMessagesInChunksOfAThousand) {
  EXPECT_EQ(kite_subscription_messages({256265}),
            (std::vector<std::string>{R"({"a":"subscribe","v":[256265]})",
                                      R"({"a":"mode","v":["full",[256265]]})"}));
  // 2500 tokens split into 1000, 1000 and 500. Each chunk gives a subscribe message followed
  // directly by its mode message, hence six messages, with the last chunk at indexes 4 and 5.
  std::vector<std::uint32_t> tokens(2500);
  for (std::uint32_t i = 0; i < tokens.size(); ++i) tokens[i] = i + 1;
  const auto messages = kite_subscription_messages(tokens);
  ASSERT_EQ(messages.size(), 6u);
  // Counts commas instead of parsing the JSON. A subscribe message for 1000 tokens has 1 + 999,
  // and a mode message has one more.
  const auto count_of = [](const std::string& m) {
    // One comma between "a" and "v", one after "full", n - 1 inside the list.
    return static_cast<std::size_t>(std::count(m.begin(), m.end(), ','));
  };
  EXPECT_EQ(count_of(messages[0]), 1000u);
  EXPECT_EQ(count_of(messages[1]), 1001u);  // "full", then the list
  EXPECT_EQ(count_of(messages[4]), 500u);
  EXPECT_TRUE(messages[4].starts_with(R"({"a":"subscribe","v":[2001,)"));
  EXPECT_TRUE(messages[5].ends_with(",2500]]}"));
  EXPECT_TRUE(kite_subscription_messages({}).empty());
}

}  // namespace
}  // namespace tarvine
