// Throughput of the KiteTicker frame decoder on feed-like frames.
// --write-frames=DIR writes the same frames (hex, one per line) to
// DIR/kite_frames_<packets per frame>.txt for the broker client's benchmark
// (bench/kite_client_ratio.sh).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "core/brokers/zerodha/kite_ticks.h"

namespace {

using tarvine::KiteTokenMap;

// Stores v with its most significant byte first: i = 0 shifts by 24, i = 3 by 0. Nothing checks
// the range, so at + 4 must not exceed b.size().
void put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

// 500 subscribed tokens; each frame holds `per_frame` packets: 70% full, 20%
// quote, 5% index, 5% last price.
std::vector<std::vector<std::uint8_t>> make_frames(KiteTokenMap& tokens, std::size_t per_frame,
                                                   std::size_t frames) {
  std::vector<std::uint32_t> ids;
  for (std::uint32_t i = 0; i < 500; ++i) {
    // The upper bits grow by 37 per step, so the 500 tokens are distinct map keys. The low byte is
    // 9 for every tenth token and 1 for the rest: i = 10 gives (100370 << 8) | 9 = 25694729.
    const std::uint32_t token = ((100000 + i * 37) << 8) | (i % 10 == 0 ? 9 : 1);
    ids.push_back(token);
    tokens.emplace(token, tarvine::KiteTokenEntry{"NSE:" + std::to_string(token), "SYM" + std::to_string(i)});
  }
  // The fixed seed makes calls with the same arguments return the same bytes, so write_frames
  // exports the very frames that BM_KiteDecode times.
  std::mt19937 rng(7);
  std::vector<std::vector<std::uint8_t>> out;
  for (std::size_t f = 0; f < frames; ++f) {
    std::vector<std::uint8_t> frame(2);
    // The count takes two bytes, high byte first, so per_frame must stay below 65536; 50 becomes
    // 00 32.
    frame[0] = static_cast<std::uint8_t>(per_frame >> 8);
    frame[1] = static_cast<std::uint8_t>(per_frame);
    for (std::size_t p = 0; p < per_frame; ++p) {
      const unsigned pick = rng() % 100;
      const std::size_t len = pick < 70 ? 184 : pick < 90 ? 44 : pick < 95 ? 32 : 8;
      std::vector<std::uint8_t> packet(len, 0);
      put32(packet, 0, ids[rng() % ids.size()]);
      put32(packet, 4, 100000 + rng() % 50000);
      // Shorter packets carry just the token and the value at offset 4; a 32-byte packet is zero
      // from byte 8 on.
      if (len >= 44) {
        put32(packet, 8, rng() % 500);
        put32(packet, 16, rng() % 1000000);
        for (std::size_t at : {28, 32, 36, 40}) put32(packet, at, 100000 + rng() % 50000);
      }
      if (len == 184) {
        put32(packet, 48, rng() % 100000);
        put32(packet, 60, 1'700'000'000 + static_cast<std::uint32_t>(f));
        put32(packet, 68, 100000);
        put32(packet, 128, 100050);
      }
      // The length prefix does not count itself, so a frame with one 184-byte packet is 2 + 2 +
      // 184 = 188 bytes long.
      frame.push_back(static_cast<std::uint8_t>(len >> 8));
      frame.push_back(static_cast<std::uint8_t>(len));
      frame.insert(frame.end(), packet.begin(), packet.end());
    }
    out.push_back(std::move(frame));
  }
  return out;
}

constexpr int kPacketsPerFrame[] = {1, 10, 50};
constexpr std::size_t kFramesPerRun = 64;

void BM_KiteDecode(benchmark::State& state) {
  KiteTokenMap tokens;
  const auto frames = make_frames(tokens, static_cast<std::size_t>(state.range(0)), kFramesPerRun);
  std::size_t i = 0;
  std::size_t packets = 0;
  std::size_t bytes = 0;
  // As the ticker's read loop decodes: one decoder and one tick buffer per connection.
  tarvine::KiteTickDecoder decoder;
  std::vector<tarvine::LiveTick> ticks;
  for (auto _ : state) {
    // Frames are built before the timed loop, and the modulo starts them again after the last, so
    // any iteration count works.
    const auto& frame = frames[i++ % frames.size()];
    decoder.decode(frame, tokens, 1'704'167'100, ticks);
    benchmark::DoNotOptimize(ticks.data());
    packets += ticks.size();
    bytes += frame.size();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(packets));
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_KiteDecode)->Arg(kPacketsPerFrame[0])->Arg(kPacketsPerFrame[1])->Arg(kPacketsPerFrame[2]);

int write_frames(const std::string& dir) {
  static constexpr char kDigits[] = "0123456789abcdef";
  for (int per_frame : kPacketsPerFrame) {
    KiteTokenMap tokens;
    const auto frames = make_frames(tokens, static_cast<std::size_t>(per_frame), kFramesPerRun);
    const std::string path = dir + "/kite_frames_" + std::to_string(per_frame) + ".txt";
    std::ofstream out(path);
    for (const auto& frame : frames) {
      std::string line;
      for (std::uint8_t b : frame) {
        line += kDigits[b >> 4];
        line += kDigits[b & 0xF];
      }
      out << line << '\n';
    }
    // A stream that failed to open stays failed through the writes, so this check after the loop
    // covers that case too.
    if (!out) {
      std::cerr << "cannot write " << path << "\n";
      return 1;
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // Must come before the library sees the arguments, since ReportUnrecognizedArguments would
    // reject this flag. 15 is the length of the prefix. The first match writes the files and ends
    // the program without timing anything.
    if (arg.starts_with("--write-frames=")) return write_frames(std::string(arg.substr(15)));
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
