// Throughput of the Upstox V3 feed decoder on full-mode frames shaped like
// the live feed (ltpc first, then depth, OHLC and the day's figures), of the
// broker's own client (upstox-js-sdk under node: decode and the JSON
// conversion its feeder does) on the same frames, of JSON text frames, and of
// the instrument-master reader on a gzip body. After the run it prints how
// many times faster our binary decode is than the client's (medians).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>
#include <unistd.h>
#include <zlib.h>

#include "core/brokers/upstox/feed_decoder.h"
#include "core/brokers/upstox/scrip_master.h"
#include "core/platform/process_runner.h"

namespace {

using tarvine::UpstoxKeyHosts;
using tarvine::ist::TimeTexts;

// Appends protobuf wire format to one string. Each call writes a key (field number shifted left by
// 3, plus the wire type) and then the value, and returns the object so that calls can be chained.
// Fields appear in the order of the calls.
class Pb {
 public:
  Pb& varint(std::uint64_t field, std::uint64_t v) {
    // Wire type 0 needs no bits set: field 2 gives the key byte 0x10.
    raw_varint(field << 3);
    raw_varint(v);
    return *this;
  }
  Pb& f64(std::uint64_t field, double v) {
    raw_varint((field << 3) | 1);
    const auto bits = std::bit_cast<std::uint64_t>(v);
    // Wire type 1 is a fixed eight bytes, lowest byte first, whatever the host's byte order.
    for (int i = 0; i < 8; ++i) s_.push_back(static_cast<char>(bits >> (8 * i)));
    return *this;
  }
  Pb& bytes(std::uint64_t field, std::string_view b) {
    // Wire type 2 carries its length first and serves both strings and nested messages.
    raw_varint((field << 3) | 2);
    raw_varint(b.size());
    s_.append(b);
    return *this;
  }
  // The nested message is copied in with its length in front, so it must be complete by now;
  // fields added to it later do not reach the parent.
  Pb& msg(std::uint64_t field, const Pb& m) { return bytes(field, m.s_); }
  const std::string& str() const { return s_; }

 private:
  // Writes seven bits per byte, lowest group first, with the top bit set on all but the last byte:
  // 300 becomes AC 02. Zero still writes one byte.
  void raw_varint(std::uint64_t v) {
    while (v >= 0x80) {
      s_.push_back(static_cast<char>((v & 0x7F) | 0x80));
      v >>= 7;
    }
    s_.push_back(static_cast<char>(v));
  }
  std::string s_;
};

// Builds one entry from the inside out, since a message needs its finished children. The values
// come from the caller's generator, so the order of the draws decides the content; adding a draw
// changes the frames that follow.
Pb full_feed(std::mt19937& rng) {
  // Ranges from 100.00 to 20099.99 in steps of 0.01.
  const double ltp = 100.0 + static_cast<double>(rng() % 2'000'000) / 100.0;
  Pb ltpc;
  ltpc.f64(1, ltp).varint(2, 1'766'030'000'000 + rng() % 1000).varint(3, rng() % 500).f64(4, ltp * 0.99);
  Pb level;
  for (int i = 0; i < 5; ++i) {
    Pb quote;
    // Level i lies 0.05 * i below the last price on one side and as far above it on the other.
    quote.varint(1, rng() % 5000).f64(2, ltp - 0.05 * i).varint(3, rng() % 5000).f64(4, ltp + 0.05 * i);
    level.msg(1, quote);
  }
  Pb ohlc;
  for (const char* interval : {"1d", "I1"}) {
    Pb bar;
    bar.bytes(1, interval).f64(2, ltp).f64(3, ltp + 1).f64(4, ltp - 1).f64(5, ltp).varint(6, rng() % 100000)
        .varint(7, 1'766'030'000'000);
    ohlc.msg(1, bar);
  }
  Pb market;
  // tbq and tsq are doubles in the schema; as varints the client cannot read the frame.
  market.msg(1, ltpc).msg(2, level).msg(4, ohlc).f64(5, ltp).varint(6, rng() % 10'000'000).f64(7, 0)
      .f64(9, static_cast<double>(rng() % 100000)).f64(10, static_cast<double>(rng() % 100000));
  Pb full;
  full.msg(1, market);
  Pb feed;
  // Two wrappers around the market data, each with its own key and length, which the decoder has
  // to go through for each entry.
  feed.msg(2, full);
  return feed;
}

// The same instruments as binary and as JSON frames. The byte totals are the sums over the frames,
// so one pass over a set handles exactly that many bytes.
struct Fixture {
  UpstoxKeyHosts hosts;
  std::vector<std::string> binary_frames;
  std::vector<std::string> text_frames;
  std::size_t binary_bytes = 0;
  std::size_t text_bytes = 0;
};

// Also used to count the items of the client's benchmark, so frame building and item rate stay in
// step.
constexpr int kEntriesPerFrame = 20;

// 200 instruments; frames of 20 entries, as a full-mode subscription sends them.
const Fixture& fixture() {
  static const Fixture f = [] {
    Fixture fx;
    std::vector<std::string> keys;
    for (int i = 0; i < 200; ++i) {
      keys.push_back(i < 100 ? "NSE_EQ|INE" + std::to_string(100000 + i) + "A01018"
                             : "NSE_FO|" + std::to_string(40000 + i));
      // Each key that can appear in a frame has an entry here, so no tick is for an unknown
      // instrument.
      fx.hosts[keys.back()] = "SYM" + std::to_string(i);
    }
    // The fixed seed gives the same frames on every run, which keeps results comparable.
    std::mt19937 rng(42);
    for (int frame = 0; frame < 256; ++frame) {
      Pb top;
      top.varint(1, 1);
      std::string json = R"({"type":"live_feed","feeds":{)";
      for (int e = 0; e < kEntriesPerFrame; ++e) {
        // Drawn with replacement, so the same instrument may occur more than once in a frame.
        const auto& key = keys[rng() % keys.size()];
        Pb entry;
        entry.bytes(1, key).msg(2, full_feed(rng));
        top.msg(2, entry);
        if (e) json += ",";
        // The JSON entry has the same key as the binary one but its own price and far fewer
        // fields, so the byte rates of the two formats do not describe equal work.
        json += "\"" + key + R"(":{"ff":{"marketFF":{"ltpc":{"ltp":)" + std::to_string(100 + rng() % 900) +
                R"(.5,"cp":99.5},"marketOHLC":{"ohlc":[{"interval":"1d","open":1,"high":2,"low":0.5,"close":1.5}]}}}})";
      }
      top.varint(3, 1'766'030'000'000);
      fx.binary_bytes += top.str().size();
      fx.binary_frames.push_back(top.str());
      json += R"(},"currentTs":"1766030000000"})";
      fx.text_bytes += json.size();
      // The size is added first, because the string is moved from here.
      fx.text_frames.push_back(std::move(json));
    }
    return fx;
  }();
  return f;
}

void BM_UpstoxBinaryFrame(benchmark::State& state) {
  const auto& fx = fixture();
  TimeTexts received;
  // The receive time is set once, outside the loop, and is the frames' own timestamp in whole
  // seconds.
  received.update(1'766'030'000);
  std::size_t ticks = 0;
  for (auto _ : state) {
    // One iteration is a pass over all 256 frames. RatioReporter relies on this when it turns time
    // per iteration into frames per second.
    for (const auto& frame : fx.binary_frames) {
      auto out = tarvine::decode_upstox_feed(
          {reinterpret_cast<const std::uint8_t*>(frame.data()), frame.size()}, fx.hosts, received);
      // Adds up over all iterations, so unlike the byte total it is not multiplied by the
      // iteration count at the end.
      ticks += out.size();
      benchmark::DoNotOptimize(out);
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fx.binary_bytes));
  state.SetItemsProcessed(static_cast<std::int64_t>(ticks));
  state.counters["frame_bytes"] = static_cast<double>(fx.binary_bytes) / static_cast<double>(fx.binary_frames.size());
}
BENCHMARK(BM_UpstoxBinaryFrame);

// The broker's client on the identical frames: one node run per repetition,
// each iteration one pass over the frames as node timed it.
constexpr int kSdkPasses = 40;

void BM_UpstoxSdkBinaryFrame(benchmark::State& state) {
  const auto& fx = fixture();
  const std::filesystem::path node = TARVINE_NODE;
  // Without node this benchmark is reported as skipped and the others still run.
  if (!std::filesystem::is_regular_file(node)) {
    state.SkipWithError("node was not found when the benchmark was configured");
    return;
  }
  const auto input = std::filesystem::temp_directory_path() /
                     ("tarvine-upstox-bench-" + std::to_string(::getpid()) + ".hex");
  {
    // The inner scope closes and flushes the file before node opens it.
    std::ofstream out(input, std::ios::binary | std::ios::trunc);
    static constexpr char kDigits[] = "0123456789abcdef";
    for (const auto& frame : fx.binary_frames) {
      // One frame per line, two digits per byte, high half first. The loop variable must be
      // unsigned char: with a signed char, bytes from 0x80 up would give a negative index.
      for (unsigned char c : frame) out << kDigits[c >> 4] << kDigits[c & 15];
      out << "\n";
    }
  }
  const auto run = tarvine::run_process(
      node, {TARVINE_UPSTOX_SDK_SCRIPT, TARVINE_BROKER_CLIENTS, input.string(), "--repeat", std::to_string(kSdkPasses)});
  // Removed before the result is looked at, so the early returns below leave no file behind.
  std::filesystem::remove(input);
  if (!run) {
    state.SkipWithError(run.error().c_str());
    return;
  }
  // Parsing without exceptions: text that is not JSON comes back as a discarded value and is
  // reported below with the start of the output.
  const auto reply = nlohmann::json::parse(run->standard_output, nullptr, false);
  if (reply.is_discarded() || !reply.contains("seconds")) {
    const std::string text = "the client's run failed: " + run->standard_output.substr(0, 300);
    state.SkipWithError(text.c_str());
    return;
  }
  const auto seconds = reply["seconds"].get<std::vector<double>>();
  std::size_t pass = 0;
  // No decoding happens in this loop; it hands over the times node measured, so process start and
  // reading the file do not count. With 40 timings each is used once, and the modulo starts over
  // if there are fewer.
  for (auto _ : state) state.SetIterationTime(seconds[pass++ % seconds.size()]);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fx.binary_bytes));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * fx.binary_frames.size() * kEntriesPerFrame));
}
// UseManualTime makes the library report the times handed over by SetIterationTime. The iteration
// count is fixed to the number of passes asked of node.
BENCHMARK(BM_UpstoxSdkBinaryFrame)->UseManualTime()->Iterations(kSdkPasses)->Unit(benchmark::kMillisecond);

void BM_UpstoxTextFrame(benchmark::State& state) {
  const auto& fx = fixture();
  TimeTexts received;
  received.update(1'766'030'000);
  std::size_t ticks = 0;
  for (auto _ : state) {
    for (const auto& frame : fx.text_frames) {
      auto out = tarvine::decode_upstox_text_frame(frame, fx.hosts, received);
      ticks += out.size();
      benchmark::DoNotOptimize(out);
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fx.text_bytes));
  state.SetItemsProcessed(static_cast<std::int64_t>(ticks));
}
BENCHMARK(BM_UpstoxTextFrame);

std::string gzip(std::string_view text) {
  z_stream z{};
  // Adding 16 to the window bits makes zlib write a gzip header and trailer instead of its own.
  deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  // Sized for the worst case, so that a single deflate call with Z_FINISH can take the whole text.
  std::string out(deflateBound(&z, static_cast<uLong>(text.size())) + 32, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  // Cuts the buffer to the bytes really written.
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// 50,000 rows shaped like Upstox's complete.json (equities and options).
void BM_UpstoxMasterGzip(benchmark::State& state) {
  // Static because the library may call this function several times while it settles the iteration
  // count; the body is generated and compressed once.
  static const std::string body = [] {
    std::string json = "[";
    for (int i = 0; i < 50'000; ++i) {
      if (i) json += ",";
      // Even rows are equities and odd rows are options, 25,000 of each.
      if (i % 2 == 0) {
        json += R"({"segment":"NSE_EQ","name":"COMPANY )" + std::to_string(i) +
                R"( LIMITED","exchange":"NSE","isin":"INE)" + std::to_string(i) +
                R"(A01018","instrument_type":"EQ","instrument_key":"NSE_EQ|INE)" + std::to_string(i) +
                R"(A01018","lot_size":1,"freeze_quantity":100000.0,"exchange_token":")" + std::to_string(i) +
                R"(","tick_size":5.0,"trading_symbol":"SYM)" + std::to_string(i) + R"(","short_name":"Sym"})";
      } else {
        json += R"({"weekly":false,"segment":"NSE_FO","name":"NIFTY","exchange":"NSE","expiry":1798655399000,"instrument_type":"CE","asset_symbol":"NIFTY","underlying_symbol":"NIFTY","instrument_key":"NSE_FO|)" +
                std::to_string(40000 + i) + R"(","lot_size":75,"freeze_quantity":1800.0,"exchange_token":")" +
                std::to_string(40000 + i) + R"(","minimum_lot":75,"tick_size":5.0,"asset_type":"INDEX","underlying_type":"INDEX","trading_symbol":"NIFTY 24000 CE 31 DEC 26","strike_price":24000.0})";
      }
    }
    return gzip(json + "]");
  }();
  for (auto _ : state) {
    // Each pass includes decompression. The date passed in lies before the 31 DEC 26 named in the
    // option symbols.
    auto rows = tarvine::parse_upstox_scrip_master_bytes(body, 0, {2026, 12, 18});
    if (!rows) state.SkipWithError(rows.error().c_str());
    benchmark::DoNotOptimize(rows);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 50'000);
  // Counts compressed bytes, so the rate is lower than one based on the JSON text.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_UpstoxMasterGzip)->Unit(benchmark::kMillisecond);

// The console report, plus the ratio of our binary decode to the client's:
// both pass over the same frames once per iteration, so the ratio is that of
// their times per iteration (medians when the run has repetitions).
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Colours only on a terminal: a reporter of our own does not see --benchmark_color.
  RatioReporter() : ConsoleReporter(::isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& run : runs) {
      if (run.error_occurred) continue;
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      // Means and deviations are ignored. A median replaces a single run's time, and once one has
      // been seen, single runs no longer overwrite anything; without repetitions the single run
      // counts.
      if (run.run_type == Run::RT_Aggregate && !median) continue;
      if (!median && medians_) continue;
      if (median) medians_ = true;
      // The adjusted time is per iteration in the benchmark's own unit. The two benchmarks use
      // different units, so both are brought to seconds: 5 ms divided by 1000 is 0.005.
      seconds_[run.run_name.function_name] =
          run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    const auto ours = seconds_.find("BM_UpstoxBinaryFrame");
    const auto sdk = seconds_.find("BM_UpstoxSdkBinaryFrame");
    // No ratio line when either benchmark was filtered out, skipped or failed, or when there is no
    // positive time to divide by.
    if (ours == seconds_.end() || sdk == seconds_.end() || ours->second <= 0) return;
    const auto& fx = fixture();
    const double mb = static_cast<double>(fx.binary_bytes) / 1e6;
    const double frames = static_cast<double>(fx.binary_frames.size());
    // A rate is the frames of one pass over its seconds: 256 frames in 0.002 s are 128,000
    // frames/s, and a client time of 0.05 s would then print as 25x.
    std::cout << "Upstox binary frames (" << (medians_ ? "medians" : "single runs") << "): ours "
              << frames / ours->second << " frames/s (" << mb / ours->second << " MB/s), upstox-js-sdk decode + "
              << "JSON conversion " << frames / sdk->second << " frames/s (" << mb / sdk->second
              << " MB/s); ours is " << sdk->second / ours->second << "x the client\n";
  }

 private:
  std::map<std::string, double> seconds_;  // per pass over the frames
  bool medians_ = false;
};

}  // namespace

// Written out instead of using BENCHMARK_MAIN because the run needs the custom reporter.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
