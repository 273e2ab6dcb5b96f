// NorenWS tick decoding (parse + decode of one message) and the contract-master
// CSV reader over a generated NSE file.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include <fmt/format.h>

#include "core/brokers/aliceblue/contracts.h"
#include "core/brokers/aliceblue/noren_decoder.h"

namespace {

using namespace tarvine;

// Times one feed message from JSON text to decoded tick, and a 10,000-row contract list from CSV
// text to records. The two tick benchmarks keep one `last` object across all their passes, so a
// decode is handed the object that the calls before it were given. The CSV benchmark instead
// starts every pass with empty containers, which gives each pass the same work.
void BM_NorenTickFull(benchmark::State& state) {
  const std::string message =
      R"({"t":"tk","e":"NSE","tk":"2885","ts":"RELIANCE-EQ","lp":"2950.50","ltq":"12","o":"2900",)"
      R"("h":"2960","l":"2890.25","c":"2940","v":"100000","oi":"5","bp1":"2950.45","sp1":"2950.55"})";
  const NorenTokenMap map = {{"NSE:2885", "RELIANCE"}, {"NSE|2885", "RELIANCE"}};
  NorenLastTicks last;
  for (auto _ : state) {
    const auto json = nlohmann::json::parse(message);
    benchmark::DoNotOptimize(decode_noren_tick(json, map, last, 1714621530));
  }
}
BENCHMARK(BM_NorenTickFull);

void BM_NorenTickPartial(benchmark::State& state) {
  const NorenTokenMap map = {{"NSE:2885", "RELIANCE"}, {"NSE|2885", "RELIANCE"}};
  // One `tk` message with a price is decoded before timing starts, because the timed `tf` message
  // brings only price and volume and is decoded against the same `last`.
  NorenLastTicks last;
  (void)decode_noren_tick(nlohmann::json::parse(R"({"t":"tk","e":"NSE","tk":"2885","lp":"1"})"), map,
                          last, 1714621530);
  const std::string message = R"({"t":"tf","e":"NSE","tk":"2885","lp":"2950.55","v":"100250"})";
  for (auto _ : state) {
    const auto json = nlohmann::json::parse(message);
    benchmark::DoNotOptimize(decode_noren_tick(json, map, last, 1714621530));
  }
}
BENCHMARK(BM_NorenTickPartial);

void BM_ContractsNse(benchmark::State& state) {
  std::string csv = "Exch,Token,Symbol,Trading Symbol,Formatted Ins Name,Group Name,Lot Size,Tick Size\n";
  for (int i = 0; i < 10000; ++i) {
    // Row 0 reads NSE,1000,SYM0,SYM0-EQ,SYMBOL 0 LTD,EQ,1,0.05, and the tokens run from 1000 to
    // 10999 without a repeat.
    csv += fmt::format("NSE,{},SYM{},SYM{}-EQ,SYMBOL {} LTD,EQ,1,0.05\n", 1000 + i, i, i, i);
  }
  for (auto _ : state) {
    std::vector<InstrumentRecord> rows;
    std::set<std::string> seen;
    parse_aliceblue_contracts("NSE", csv, rows, seen, 0);
    benchmark::DoNotOptimize(rows.data());
  }
  // Counts data rows without the header, so this 10000 must follow the loop bound above.
  state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_ContractsNse)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
