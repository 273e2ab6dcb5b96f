// Kotak Neo SFeed frame decoding and scrip-master row reading.
#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include "core/brokers/kotak/kotak_scrip_master.h"
#include "core/brokers/kotak/sfeed_decoder.h"

namespace {

// Writes v in place, lowest byte first, so s must already hold at least at + 4 bytes. For example
// 350025 (0x00055749) becomes 49 57 05 00.
void put32(std::string& s, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(v >> (8 * i));
}

// A frame of `n` full records (sub-kind 4) with a 4-byte token name.
std::string full_frame(int n) {
  std::string frame;
  for (int i = 0; i < n; ++i) {
    // 148 zero bytes; whatever is not set below stays zero.
    std::string rec(9 + 4 + 135, '\0');
    // The record begins with its own total length, low byte first: 148 is stored as 94 00.
    rec[0] = static_cast<char>(rec.size() & 0xFF);
    rec[1] = static_cast<char>(rec.size() >> 8);
    rec[2] = static_cast<char>(7208 & 0xFF);
    rec[3] = static_cast<char>(7208 >> 8);
    rec[5] = 4;
    rec[8] = 4;
    // 9 + 4, the first byte of the 135-byte part; both put32 offsets count from here.
    const std::size_t p = 13;
    put32(rec, p, static_cast<std::uint32_t>(10000 + i));
    put32(rec, p + 60, 350025);
    // Records follow one another with nothing between them, so 100 records make 14,800 bytes.
    frame += rec;
  }
  return frame;
}

void BM_DecodeSFeedFrame(benchmark::State& state) {
  const std::string frame = full_frame(static_cast<int>(state.range(0)));
  const tarvine::SFeedDividerMap dividers = {{"nse_cm", 100.0}};
  for (auto _ : state) benchmark::DoNotOptimize(tarvine::decode_sfeed_frame(frame, dividers));
  // Counts records rather than frames, so the 1-record and 100-record cases can be compared per
  // record.
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_DecodeSFeedFrame)->Arg(1)->Arg(100);

void BM_ParseKotakMasterFile(benchmark::State& state) {
  std::string csv =
      "pSymbol,pTrdSymbol,pSymbolName,pInstType,pOptionType,lLotSize,dTickSize,lExpiryDate,dStrikePrice;\n";
  for (int i = 0; i < 10000; ++i) {
    // The last column is 100 times the number in the symbol: i = 1 gives NIFTY24JAN20001CE and
    // 2000100.
    csv += fmt::format("{},NIFTY24JAN{}CE,NIFTY,OPTIDX,CE,50,5,1390000000,{}\n", 35000 + i, 20000 + i,
                       2000000 + i * 100);
  }
  const auto& file = tarvine::kotak_segment_files()[2];
  for (auto _ : state) {
    // The rows are appended, so each pass needs a fresh vector; its reservation is part of the
    // measured time.
    std::vector<tarvine::InstrumentRecord> rows;
    rows.reserve(10000);
    tarvine::append_kotak_master_rows(file, csv, rows, 0);
    benchmark::DoNotOptimize(rows.data());
  }
  state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_ParseKotakMasterFile);

}  // namespace
BENCHMARK_MAIN();
