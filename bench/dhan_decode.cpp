// Throughput of the DhanHQ packet decoder on a feed-like mix of packets.
#include <benchmark/benchmark.h>

#include <bit>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "core/brokers/dhan/packet_decoder.h"

namespace {

using tarvine::ist::TimeTexts;
using tarvine::DhanSymbolMap;

// Builds 4096 binary packets from a fixed random seed and feeds them to the decoder in a ring, one
// per timed pass. This writer puts values into a buffer at given offsets, lowest byte first, and
// doesn't grow it, so the buffer must already have its full size. make_packets fills the symbol
// map along with the packets, so every instrument id it writes can be looked up.
struct Writer {
  std::vector<std::uint8_t>& b;
  void u8(std::size_t at, std::uint8_t v) { b[at] = v; }
  void u16(std::size_t at, std::uint16_t v) {
    for (int i = 0; i < 2; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  }
  void u32(std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  }
  // Stores the float's bit pattern, not its rounded value.
  void f32(std::size_t at, float v) { u32(at, std::bit_cast<std::uint32_t>(v)); }
};

// Segment 0, 1 or 2 selects the key prefix IDX_I, NSE_EQ or NSE_FNO in make_packets.
struct Instrument {
  std::uint8_t segment;
  std::uint32_t id;
};

// 200 instruments: indices, equities, F&O; 60% full, 25% quote, 10% ticker,
// 5% packets without a quote (OI, previous close).
std::vector<std::vector<std::uint8_t>> make_packets(DhanSymbolMap& symbols) {
  std::vector<Instrument> instruments;
  for (std::uint32_t id : {13u, 25u, 27u, 51u}) instruments.push_back({0, id});
  for (std::uint32_t i = 0; i < 96; ++i) instruments.push_back({1, 1000 + i * 37});
  for (std::uint32_t i = 0; i < 100; ++i) instruments.push_back({2, 40000 + i * 11});
  for (const auto& in : instruments) {
    const std::string segment(in.segment == 0 ? "IDX_I" : in.segment == 1 ? "NSE_EQ" : "NSE_FNO");
    const std::string ticker = in.segment == 2 ? "NIFTY24DEC" + std::to_string(in.id) + "CE"
                                               : "SYM" + std::to_string(in.id);
    // Each instrument is entered twice, for example as NSE_EQ:1037 and as plain 1037. The id
    // ranges of the three groups don't overlap, so the plain keys stay unique.
    symbols.emplace(segment + ":" + std::to_string(in.id), ticker);
    symbols.emplace(std::to_string(in.id), ticker);
  }
  std::mt19937 rng(42);
  std::vector<std::vector<std::uint8_t>> packets;
  for (int n = 0; n < 4096; ++n) {
    const auto& in = instruments[rng() % instruments.size()];
    const unsigned roll = rng() % 100;
    // The last 5% splits into 3% code 5 (rolls 95 to 97) and 2% code 6 (98 and 99).
    const std::uint8_t code = roll < 60 ? 8 : roll < 85 ? 4 : roll < 95 ? 2 : roll < 98 ? 5 : 6;
    const std::size_t size = code == 8 ? 162 : code == 4 ? 50 : code == 2 ? 16 : 12;
    std::vector<std::uint8_t> b(size, 0);
    Writer w{b};
    w.u8(0, code);
    w.u16(1, static_cast<std::uint16_t>(size));
    w.u8(3, in.segment);
    w.u32(4, in.id);
    const float price = 100.0f + static_cast<float>(rng() % 100000) / 20.0f;
    if (size >= 12) w.f32(8, price);
    if (code == 4 || code == 8) {
      w.u16(12, static_cast<std::uint16_t>(rng() % 500));
      w.u32(22, rng() % 10'000'000);
      // The four floats fill bytes 46 to 61 in the long packet and 34 to 49 in the 50-byte one,
      // where they end exactly at the buffer's edge. The long packet has its own integer at 34,
      // written below.
      const std::size_t o = code == 8 ? 46 : 34;
      for (std::size_t k = 0; k < 4; ++k) w.f32(o + 4 * k, price * (0.99f + 0.005f * k));
      if (code == 8) w.u32(34, rng() % 1'000'000);
    }
    packets.push_back(std::move(b));
  }
  return packets;
}

void BM_DhanDecodeMix(benchmark::State& state) {
  DhanSymbolMap symbols;
  const auto packets = make_packets(symbols);
  TimeTexts received;
  std::int64_t now = 1734500000;
  std::size_t i = 0;
  for (auto _ : state) {
    // The feed reads the clock once per message; the texts change once a second.
    if ((i & 1023) == 0) ++now;
    // The mask works as a modulo only because there are 4096 packets, a power of two, so changing
    // that count means changing 4095 too. `now` moves on once per 1024 packets, so most calls pass
    // update the same second as before.
    auto result = tarvine::decode_dhan_packet(packets[i & 4095], symbols, received.update(now));
    benchmark::DoNotOptimize(result);
    ++i;
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_DhanDecodeMix);

}  // namespace

BENCHMARK_MAIN();
