// Text, codec and hash helpers on typical sizes (tokens, symbols, downloads).
#include <benchmark/benchmark.h>

#include <string>

#include "core/base/codec.h"
#include "core/base/hash.h"
#include "core/base/text.h"

namespace {

// Times string helpers on inputs built before the loop, except for the form query, whose pairs are
// built inside it and so are part of its figure. Benchmarks that take a size argument report
// throughput from the real length of their input.
void BM_Trim(benchmark::State& state) {
  // The ends mix ASCII blanks with two multi-byte spaces, U+00A0 in front and U+3000 at the back,
  // so a full trim has to recognise whole UTF-8 sequences and not just single bytes.
  const std::string s = "\xC2\xA0  NSE:RELIANCE-EQ \t\xE3\x80\x80";
  for (auto _ : state) benchmark::DoNotOptimize(tarvine::trim_view(s));
}
BENCHMARK(BM_Trim);

void BM_Utf8Valid(benchmark::State& state) {
  // Grows by whole 13-byte pieces, so no character is cut and the text can pass the requested
  // size: 64 gives 65 bytes.
  std::string s;
  while (s.size() < static_cast<std::size_t>(state.range(0))) s += "NIFTY 50 \xE2\x82\xB9 ";
  for (auto _ : state) benchmark::DoNotOptimize(tarvine::is_valid_utf8(s));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s.size()));
}
BENCHMARK(BM_Utf8Valid)->Arg(64)->Arg(1 << 20);

void BM_Base64RoundTrip(benchmark::State& state) {
  const std::string bytes(static_cast<std::size_t>(state.range(0)), '\x5A');
  for (auto _ : state) {
    auto text = tarvine::base64_encode(bytes);
    benchmark::DoNotOptimize(tarvine::base64_decode(text));
  }
  // Counts the raw bytes once per pass, although a pass both encodes and decodes them.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_Base64RoundTrip)->Arg(256)->Arg(64 << 10);

void BM_FormQuery(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(tarvine::form_urlencode({{"symbol", "NSE:NIFTY50-INDEX"},
                                                      {"resolution", "1"},
                                                      {"date_format", "1"},
                                                      {"range_from", "2024-01-01"},
                                                      {"range_to", "2024-01-31"},
                                                      {"cont_flag", "1"}}));
  }
}
BENCHMARK(BM_FormQuery);

void BM_Sha256(benchmark::State& state) {
  const std::string data(static_cast<std::size_t>(state.range(0)), 'a');
  for (auto _ : state) benchmark::DoNotOptimize(tarvine::sha256_hex(data));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}
BENCHMARK(BM_Sha256)->Arg(64)->Arg(1 << 20);

void BM_HmacSha1(benchmark::State& state) {
  // The counter needs the count constructor, since a plain literal of NUL bytes would give an
  // empty string.
  const std::string key(20, 'k'), counter(8, '\0');
  for (auto _ : state) benchmark::DoNotOptimize(tarvine::hmac_sha1(key, counter));
}
BENCHMARK(BM_HmacSha1);

}  // namespace

BENCHMARK_MAIN();
