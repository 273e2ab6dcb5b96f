// Generated KiteTicker frames decoded by our decoder and by Zerodha's own
// client (kiteconnect's KiteTicker.parseBinary), compared field by field.
// Every intended difference is one row of kDifferences.

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <map>
#include <sstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/base/ist.h"
#include "core/brokers/zerodha/kite_ticks.h"
#include "tests/broker_clients/client_runner.h"

namespace tarvine {
namespace {

using nlohmann::json;

// Our rules where the client differs, one row each, with the reason.
enum class Difference {
  NonPositivePrice,
  UnknownToken,
  CutPacket,
  MissingPrices,
  UnsignedCounts,
  ExchangeTime,
  SegmentTwelve,
  FourDecimals,
};
struct DifferenceRow {
  Difference id;
  const char* rule;
};
// The test prints this table with how often each rule applied, so a new Difference needs a row
// here for its count to be shown.
constexpr DifferenceRow kDifferences[] = {
    {Difference::NonPositivePrice,
     "a packet whose last price is not above 0 gives no tick (the client passes it on)"},
    {Difference::UnknownToken,
     "a packet for a token outside the watchlist gives no tick (the client keeps every token)"},
    {Difference::CutPacket,
     "a packet cut by the frame's end ends the frame, earlier packets kept (the client decodes "
     "the cut bytes as a packet of whatever length is left)"},
    {Difference::MissingPrices,
     "open, high, low and close not above 0, and all four of a last-price packet, are the last "
     "price; bid, ask and counts a packet lacks are 0 (the client leaves them out)"},
    {Difference::UnsignedCounts,
     "quantities, volume, open interest and times are unsigned 32-bit (the client reads them "
     "signed, so values from 2^31 on come out negative)"},
    {Difference::ExchangeTime,
     "the tick time is the exchange time when above 1,000,000,000, else the receipt time (the "
     "client gives the raw stamp, null for 0)"},
    {Difference::SegmentTwelve,
     "segment code 12 divides prices by 10,000 like code 6 (the client divides by 100)"},
    {Difference::FourDecimals,
     "a price keeps at most 4 decimals: it may differ from the client's by the rounding, at "
     "most half a unit of the 4th decimal"},
};

// The receipt time handed to the decoder for every frame, fixed so that the expected time is known
// when a packet has no usable exchange time.
constexpr std::int64_t kReceived = 1'704'167'100;
// The low byte is the segment code, here 1. The watchlist is built from numbers between 1010 and
// 1122, so 777777 cannot be in it.
constexpr std::uint32_t kUnknownToken = (777777u << 8) | 1;

std::string node_path() { return TARVINE_NODE; }
std::string node_modules() { return TARVINE_BROKER_CLIENTS; }

// Gives 0 to n-1; n must not be 0. Plain modulo is used on the generator's output because the
// results of std::uniform_int_distribution differ between standard libraries, and a seed should
// replay the same frames.
std::uint32_t pick(std::mt19937& rng, std::uint32_t n) { return static_cast<std::uint32_t>(rng() % n); }

// Values that find the edges: signs, zero, the 32-bit limits, the time threshold.
std::uint32_t interesting(std::mt19937& rng) {
  // 0x7FFFFFFF and 0x80000000 lie on either side of the sign change for a signed reader.
  // 1000000000 and 1000000001 lie on either side of the exchange time threshold, which is strict.
  static constexpr std::uint32_t kEdges[] = {0,          1,          0x7FFFFFFF, 0x80000000,
                                             0xFFFFFFFF, 1000000000, 1000000001, 0x80000005};
  switch (pick(rng, 4)) {
    case 0: return kEdges[pick(rng, std::size(kEdges))];
    case 1: return static_cast<std::uint32_t>(rng());
    // Half of all draws end here, with ordinary values from 100000 to 5099999.
    default: return 100000 + pick(rng, 5000000);
  }
}

struct Packet {
  // Stays 0 when fewer than four bytes of the packet are in the frame.
  std::uint32_t token = 0;
  std::size_t declared = 0;  // the length field
  std::size_t present = 0;   // bytes of it inside the frame
};

struct Frame {
  std::string bytes;
  std::vector<Packet> packets;  // as the count and the lengths lay them out
  bool truncated = false;
};

// Writes the number with its highest byte first, as the frames carry it: 0x01020304 is stored as
// 01 02 03 04. The caller must make sure that four bytes exist from that position.
void put32(std::string& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>(v >> (24 - 8 * i));
}

Frame make_frame(std::mt19937& rng, const std::vector<std::uint32_t>& tokens) {
  // Lengths listed twice are drawn twice as often, so 8, 44 and 184 each come up in 2 of 8 draws.
  static constexpr std::size_t kLengths[] = {8, 28, 32, 44, 184, 184, 44, 8};
  // None of these is a known packet length, so the readers must step over such packets by the
  // length field and still find the next one.
  static constexpr std::size_t kOddLengths[] = {0, 4, 7, 9, 27, 33, 100, 185};
  Frame f;
  const std::size_t n = pick(rng, 8);
  std::string body;
  std::vector<std::size_t> lengths;
  for (std::size_t p = 0; p < n; ++p) {
    const std::size_t len =
        pick(rng, 10) == 0 ? kOddLengths[pick(rng, std::size(kOddLengths))] : kLengths[pick(rng, std::size(kLengths))];
    std::string packet(len, '\0');
    // Fills whole 4-byte words only. A length of 33 gets eight words, and its last byte stays 0.
    for (std::size_t at = 0; at + 4 <= len; at += 4) put32(packet, at, interesting(rng));
    const std::uint32_t token = pick(rng, 12) == 0 ? kUnknownToken : tokens[pick(rng, tokens.size())];
    // The token and the fields below overwrite the random fill, so they have to be written after
    // it.
    if (len >= 4) put32(packet, 0, token);
    if (len >= 8 && pick(rng, 3) != 0) put32(packet, 4, 100 + pick(rng, 9000000));  // mostly a usable price
    if ((len == 32 || len == 184) && pick(rng, 2) == 0) {
      // The exchange time sits at byte 28 of a 32-byte packet and at byte 60 of a 184-byte one.
      // Half of these packets get a value above the threshold; the others keep the random fill.
      put32(packet, len == 32 ? 28 : 60, 1'700'000'000 + pick(rng, 10000000));
    }
    body.push_back(static_cast<char>(len >> 8));
    body.push_back(static_cast<char>(len));
    body += packet;
    lengths.push_back(len);
  }
  // The count mostly tells the truth; sometimes it promises more or fewer.
  std::size_t count = n;
  // Promises one to three packets more than exist. The next line draws independently and replaces
  // this count if both happen.
  if (pick(rng, 10) == 0) count = n + 1 + pick(rng, 3);
  if (pick(rng, 10) == 0 && n > 0) count = pick(rng, n);
  f.bytes.push_back(static_cast<char>(count >> 8));
  f.bytes.push_back(static_cast<char>(count));
  f.bytes += body;
  if (pick(rng, 8) == 0 && !f.bytes.empty()) {
    // The new size is at least one byte smaller and may be 0, so the cut can fall in the count, in
    // a length field or inside a packet.
    f.bytes.resize(pick(rng, static_cast<std::uint32_t>(f.bytes.size())));
    f.truncated = true;
  }
  // Lay the packets out as any reader of the count and lengths must.
  std::size_t pos = 2;
  // A count above the number of packets written adds nothing, because no bytes follow the last
  // one.
  for (std::size_t i = 0; i < count && i < lengths.size(); ++i) {
    // Stops when the length field itself is incomplete. This also keeps the subtraction below from
    // wrapping around.
    if (pos + 2 > f.bytes.size()) break;
    Packet p;
    p.declared = lengths[i];
    // A packet declared as 184 bytes with only 44 left has 44 present, which the client then reads
    // as a whole 44-byte packet.
    p.present = std::min(p.declared, f.bytes.size() - (pos + 2));
    if (p.present >= 4) {
      // The bytes are read as unsigned so that values from 0x80 on do not spread their sign into
      // the higher bits of the token.
      const auto* b = reinterpret_cast<const unsigned char*>(f.bytes.data() + pos + 2);
      p.token = (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) | b[3];
    }
    f.packets.push_back(p);
    pos += 2 + p.declared;
  }
  return f;
}

bool is_kind(std::size_t len) { return len == 8 || len == 28 || len == 32 || len == 44 || len == 184; }

std::string num(double v) {
  std::ostringstream s;
  // 17 significant digits are enough to tell any two doubles apart in a failure message.
  s.precision(17);
  s << v;
  return s.str();
}

// The client's signed 32-bit reading, as the unsigned number we read.
std::uint64_t unsigned32(const json& v) {
  // The cast works modulo 2^32, so -1 becomes 4294967295 and a number that was not negative stays
  // as it is.
  return static_cast<std::uint32_t>(v.get<std::int64_t>());
}

// One object serves the whole run: the counts add up over all frames, while the first problem ends
// the test.
struct Comparison {
  std::map<Difference, std::size_t> used;
  std::vector<std::string> problems;

  void expect(bool ok, const std::string& what) {
    if (!ok) problems.push_back(what);
  }
  void price(const char* field, double ours, double theirs) {
    if (ours == theirs) return;
    // Half a unit of the 4th decimal, plus a little for floating-point error. A client price of
    // 1.23456 against our 1.2346 differs by 0.00004 and counts as rounding; a difference of 0.0002
    // is a problem.
    if (std::fabs(ours - theirs) <= 0.00005 + 1e-9) {
      ++used[Difference::FourDecimals];
      return;
    }
    problems.push_back(std::string(field) + ": ours " + num(ours) + ", client " + num(theirs));
  }
};

// Compares one frame; the problems say where the two disagree.
void compare_frame(const Frame& f, const json& client, const std::vector<LiveTick>& ours,
                   const KiteTokenMap& map, Comparison& cmp) {
  if (!client.is_array()) {
    // A reply that is not a list of ticks is put into the message in full, since it is all there
    // is to explain the failure.
    cmp.problems.push_back("client: " + client.dump());
    return;
  }
  // The client makes a tick of every packet whose bytes present have a kind's length.
  std::vector<const Packet*> sources;
  for (const auto& p : f.packets) {
    // The bytes present decide, not the declared length, so a cut packet counts here if what is
    // left happens to have a known length.
    if (is_kind(p.present)) sources.push_back(&p);
  }
  // Ticks and packets are paired by index below, so with unequal numbers every later comparison
  // could be between the wrong two.
  if (client.size() != sources.size()) {
    cmp.problems.push_back("client made " + std::to_string(client.size()) + " ticks, the layout has " +
                           std::to_string(sources.size()) + " packets of a known length");
    return;
  }
  // Index of our next tick. It moves only for packets that should give one, so it falls behind i
  // whenever a rule drops a packet.
  std::size_t next = 0;
  for (std::size_t i = 0; i < client.size(); ++i) {
    const json& c = client[i];
    const Packet& p = *sources[i];
    const auto token = static_cast<std::uint32_t>(c["token"].get<std::int64_t>());
    cmp.expect(token == p.token, "token " + std::to_string(token) + " at packet " + std::to_string(i));
    const bool twelve = (token & 0xFF) == 12;
    const auto conv = [&](double v) {
      if (!twelve) return v;
      ++cmp.used[Difference::SegmentTwelve];
      // Multiplying by 100 gives back the raw integer and rounding removes the floating-point
      // error before the right division. A raw 1234567 reaches us as 12345.67 and becomes
      // 123.4567.
      return std::round(v * 100.0) / 10000.0;
    };
    const double last = conv(c["last_price"].get<double>());
    // The order of these three checks decides which rule is counted: a dropped packet counts once,
    // under the first that fits. A packet with a price of 0 and an unknown token goes under the
    // price.
    if (p.present < p.declared) {
      ++cmp.used[Difference::CutPacket];
      continue;
    }
    if (!(last > 0)) {
      ++cmp.used[Difference::NonPositivePrice];
      continue;
    }
    const auto entry = map.find(token);
    if (entry == map.end()) {
      ++cmp.used[Difference::UnknownToken];
      continue;
    }
    // Checked before the access below, so that a missing tick is reported and not read past the
    // end.
    if (next >= ours.size()) {
      cmp.problems.push_back("no tick of ours for packet " + std::to_string(i));
      return;
    }
    const LiveTick& t = ours[next++];
    const std::string at = " (packet " + std::to_string(i) + ")";
    cmp.expect(t.broker_key == entry->second.broker_key, "broker_key" + at);
    cmp.expect(t.symbol == entry->second.host_symbol, "symbol" + at);
    cmp.expect(t.source == "zerodha_ws", "source" + at);
    cmp.price("last_price", t.last_price, last);

    // Starts with the last price in all four places, which is already the expected result for a
    // packet without these fields.
    double ohlc[4] = {last, last, last, last};
    if (c.contains("ohlc")) {
      for (int k = 0; k < 4; ++k) {
        const double v = conv(c["ohlc"][k].get<double>());
        // Each of the four is replaced by itself, so one price of 0 leaves the other three as the
        // client gave them.
        if (v > 0) {
          ohlc[k] = v;
        } else {
          ++cmp.used[Difference::MissingPrices];
        }
      }
    } else {
      ++cmp.used[Difference::MissingPrices];
    }
    cmp.price("open", t.open, ohlc[0]);
    cmp.price("high", t.high, ohlc[1]);
    cmp.price("low", t.low, ohlc[2]);
    cmp.price("close", t.close, ohlc[3]);

    const auto count = [&](const char* key) -> std::uint64_t {
      if (!c.contains(key)) return 0;
      // A negative number from the client means the raw value was 2^31 or more. It is counted as
      // an intended difference and then compared in its unsigned form.
      if (c[key].get<std::int64_t>() < 0) ++cmp.used[Difference::UnsignedCounts];
      return unsigned32(c[key]);
    };
    cmp.expect(t.last_qty == count("last_qty"), "last_qty" + at);
    cmp.expect(t.volume == count("volume"), "volume" + at);
    cmp.expect(t.open_interest == count("oi"), "open_interest" + at);
    if (c.contains("bid_ask")) {
      cmp.price("bid", t.bid, conv(c["bid_ask"][0].get<double>()));
      cmp.price("ask", t.ask, conv(c["bid_ask"][1].get<double>()));
    } else {
      cmp.expect(t.bid == 0 && t.ask == 0, "bid/ask of a packet without depth" + at);
    }

    std::int64_t secs = kReceived;
    if (c.contains("exchange_time") && !c["exchange_time"].is_null()) {
      const std::uint64_t stamp = unsigned32(c["exchange_time"]);
      // The stamp must be strictly above the threshold: 1000000000 leaves the receipt time,
      // 1000000001 is used. A raw 0x80000005, negative for the client, is used as 2147483653.
      if (stamp > 1'000'000'000) secs = static_cast<std::int64_t>(stamp);
    }
    if (secs == kReceived) ++cmp.used[Difference::ExchangeTime];
    cmp.expect(t.time_secs == secs, "time_secs " + std::to_string(t.time_secs) + " vs " + std::to_string(secs) + at);
    cmp.expect(t.time == ist::format_time(secs) && t.date == ist::format_date(secs), "time/date" + at);
  }
  // Catches ticks of ours that are left over, such as one made from a packet that a rule should
  // have dropped.
  cmp.expect(next == ours.size(), "we made " + std::to_string(ours.size()) + " ticks, the client's say " +
                                      std::to_string(next));
}

TEST(KiteConformance, OurDecoderAgreesWithTheBrokersClient) {
#ifdef _WIN32
  GTEST_SKIP() << test::kNoClientOnWindows;
#endif
  const std::uint32_t seed = test::conformance_seed();
  std::mt19937 rng(seed);

  KiteTokenMap map;
  std::vector<std::uint32_t> tokens;
  for (std::uint32_t segment : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 12u}) {
    for (std::uint32_t i = 0; i < 3; ++i) {
      // The segment goes into the low byte, where the price rules look for it: segment 3 with i =
      // 1 gives (1031 << 8) | 3 = 263939.
      const std::uint32_t token = ((1000 + segment * 10 + i) << 8) | segment;
      tokens.push_back(token);
      map.emplace(token, KiteTokenEntry{"NSE:" + std::to_string(token), "SYM" + std::to_string(token)});
    }
  }
  constexpr std::size_t kFrames = 3000;
  std::vector<Frame> frames;
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < kFrames; ++i) {
    frames.push_back(make_frame(rng, tokens));
    lines.push_back(test::hex_line(frames.back().bytes));
  }
  // All frames go to the client in a single run, one line of hex each, and line i of the output is
  // taken as the answer to frame i.
  const auto run = test::run_client_script(node_path(), node_modules(), TARVINE_KITE_CLIENT_SCRIPT,
                                           "kite", lines);
  ASSERT_TRUE(run.error.empty()) << run.error;
  ASSERT_EQ(run.lines.size(), frames.size()) << "seed " << seed;

  Comparison cmp;
  std::size_t compared = 0;
  // One decoder for every frame, as the ticker's read loop decodes a connection's frames.
  KiteTickDecoder decoder;
  // Reused for every frame. The comparison treats its contents as the ticks of the current frame
  // alone.
  std::vector<LiveTick> ours;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const auto& bytes = frames[i].bytes;
    decoder.decode(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
                   map, kReceived, ours);
    compare_frame(frames[i], json::parse(run.lines[i]), ours, map, cmp);
    // Stops at the first frame that differs. The message has the seed, the frame number and its
    // bytes, so the case can be repeated.
    if (!cmp.problems.empty()) {
      std::string all;
      for (const auto& p : cmp.problems) all += "\n  " + p;
      FAIL() << "seed " << seed << ", frame " << i << " differs: " << test::hex_line(bytes) << all;
    }
    ++compared;
  }
  std::cout << "Kite: " << compared << " frames compared (seed " << seed << ")\n";
  for (const auto& row : kDifferences) {
    // Looking up a rule that was not needed gives 0, so rules the generated frames never reached
    // still show in the list.
    std::cout << "  " << cmp.used[row.id] << "x " << row.rule << "\n";
  }
}

// Without the client nothing would be compared, so a missing program or missing libraries must
// come back as an error text, which the test above turns into a failure.
TEST(KiteConformance, AMissingOracleIsAFailureNotASkip) {
  const auto no_node = test::run_client_script("/nonexistent/node", node_modules(),
                                               TARVINE_KITE_CLIENT_SCRIPT, "kite-missing", {"-"});
  EXPECT_NE(no_node.error.find("node was not found"), std::string::npos) << no_node.error;
  const auto no_modules = test::run_client_script(node_path(), "/nonexistent/node_modules",
                                                  TARVINE_KITE_CLIENT_SCRIPT, "kite-missing", {"-"});
  EXPECT_NE(no_modules.error.find("client libraries are missing"), std::string::npos) << no_modules.error;
}

}  // namespace
}  // namespace tarvine
