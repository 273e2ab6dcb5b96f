// FYERS HSM data-frame decoding and symbol-master parsing.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "core/brokers/fyers/hsm_decoder.h"
#include "core/brokers/fyers/symbol_master.h"

namespace {

using namespace tarvine;

// Builds binary update frames and a JSON symbol master in memory, then times decoding them. The
// frame writers put the high byte first, as the frames need. update_frame produces the bytes
// together with the topic states and lookup maps that belong to them, and the decoder gets all of
// these on every call. The master benchmark is independent of the frames.
void put_u16(std::string& b, std::uint16_t v) {
  b.push_back(static_cast<char>(v >> 8));
  b.push_back(static_cast<char>(v & 0xFF));
}
// Writes the high half first: 250000 is 0x0003D090 and becomes 00 03 D0 90. The cast to unsigned
// keeps the bit pattern of negative values.
void put_i32(std::string& b, std::int32_t v) {
  const auto u = static_cast<std::uint32_t>(v);
  put_u16(b, static_cast<std::uint16_t>(u >> 16));
  put_u16(b, static_cast<std::uint16_t>(u & 0xFFFF));
}

// One frame of `n` updates (21 values each) for topics that had a snapshot.
struct UpdateFrame {
  std::string bytes;
  HsmTopicStates states;
  TopicTickers topics;
  TickerHosts hosts;
};

UpdateFrame update_frame(int n, double multiplier = 1) {
  UpdateFrame f;
  // The length is given because the literal contains NUL bytes and would otherwise end at the
  // first one. With the two-byte count below, the items start at offset 9, the value passed to the
  // decoder.
  f.bytes = std::string("\0\0\x06\0\0\0\x01", 7);
  put_u16(f.bytes, static_cast<std::uint16_t>(n));
  for (int i = 0; i < n; ++i) {
    const std::string topic = "sf|nse_cm|" + std::to_string(1000 + i);
    const std::string ticker = "NSE:S" + std::to_string(1000 + i) + "-EQ";
    f.topics.emplace(topic, ticker);
    f.hosts.emplace(ticker, "S" + std::to_string(1000 + i));
    HsmTopicState state;
    state.topic = topic;
    state.ticker = ticker;
    state.host_symbol = "S" + std::to_string(1000 + i);
    state.multiplier = multiplier;
    state.precision = 2;
    // The key must equal the id written into the item below, since that number is what ties an
    // update to its topic.
    f.states.emplace(static_cast<std::uint16_t>(i), state);
    f.bytes.push_back('U');
    put_u16(f.bytes, static_cast<std::uint16_t>(i));
    // The number of values that follow, so it must match the bound of the next loop. An item takes
    // 1 + 2 + 1 + 84 = 88 bytes, which makes a frame of 50 items 4409 bytes long.
    f.bytes.push_back(21);
    for (int v = 0; v < 21; ++v) put_i32(f.bytes, 250000 + v * 10 + i);
  }
  return f;
}

void BM_FyersDecodeUpdates(benchmark::State& state) {
  UpdateFrame f = update_frame(static_cast<int>(state.range(0)));
  // A view into f.bytes, so the string must not change or go away while the loop runs.
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(f.bytes.data()),
                                            f.bytes.size());
  for (auto _ : state) {
    auto ticks = decode_hsm_data_items(bytes, 9, static_cast<std::uint16_t>(state.range(0)), f.states,
                                       f.topics, f.hosts, 1734496200);
    benchmark::DoNotOptimize(ticks);
  }
  // Counts updates, not frames, which makes the runs with 1 and 50 comparable per update.
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_FyersDecodeUpdates)->Arg(1)->Arg(50);

// A multiplier above 1 takes the exact rounding of the quotient.
void BM_FyersDecodeUpdatesWithMultiplier(benchmark::State& state) {
  // With 3 the raw values don't all divide evenly: 250000 / 3 leaves a remainder of 1.
  UpdateFrame f = update_frame(static_cast<int>(state.range(0)), 3);
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(f.bytes.data()),
                                            f.bytes.size());
  for (auto _ : state) {
    auto ticks = decode_hsm_data_items(bytes, 9, static_cast<std::uint16_t>(state.range(0)), f.states,
                                       f.topics, f.hosts, 1734496200);
    benchmark::DoNotOptimize(ticks);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_FyersDecodeUpdatesWithMultiplier)->Arg(50);

// Returns one JSON object with a member per contract. Strikes count up from 20000, which keeps the
// keys distinct: entry 0 is NSE:NIFTY25JAN20000CE with strike 20000.0. The comma goes before every
// entry but the first, so n = 0 still gives a valid empty object.
std::string master_file(int n) {
  std::string s = "{";
  for (int i = 0; i < n; ++i) {
    if (i) s += ',';
    s += "\"NSE:NIFTY25JAN" + std::to_string(20000 + i) +
         "CE\":{\"fyToken\":\"101125013035001\",\"symbolDesc\":\"NIFTY 30 Jan 25 " +
         std::to_string(20000 + i) +
         " CE\",\"exSymbol\":\"NIFTY\",\"underSym\":\"NIFTY\",\"optType\":\"CE\",\"minLotSize\":75,"
         "\"tickSize\":0.05,\"expiryDate\":\"1738231200\",\"strikePrice\":" +
         std::to_string(20000 + i) + ".0,\"isin\":\"\",\"exchange\":10,\"segment\":11}";
  }
  return s + "}";
}

void BM_FyersParseSymbolMaster(benchmark::State& state) {
  const std::string file = master_file(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    // A fresh copy for each pass, so whatever the parser does to its buffer can't reach the next
    // pass. The copy is part of the measured time.
    std::string body = file;
    std::vector<InstrumentRecord> rows;
    (void)parse_fyers_symbol_master_body("NFO", body, 0, rows);
    benchmark::DoNotOptimize(rows);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(file.size()));
}
BENCHMARK(BM_FyersParseSymbolMaster)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
