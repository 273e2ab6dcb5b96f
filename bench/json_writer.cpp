// Writing speed of the record writers: the compact form of a masters-cache-shaped
// array of 11-field records, and config.json's pretty form.

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/config/config_codec.h"
#include "core/json/writer.h"

namespace bench_json_writer {

// Fields that are the same in each row get their value from these defaults, so rows() sets only
// those that vary. The broker type is plain text here, which keeps enum name lookup out of this
// measurement.
struct Row {
  std::string broker_type = "dhan";
  std::string broker_token;
  std::string broker_symbol;
  std::string amibroker_symbol;
  std::string name = "NIFTY";
  std::string exchange = "NFO";
  std::string instrument_type = "OPT";
  std::optional<std::string> expiry;
  std::optional<double> strike;
  std::uint32_t lot_size = 50;
  double tick_size = 0.05;
};

}  // namespace bench_json_writer

namespace tarvine::json {
template <>
struct RecordFields<bench_json_writer::Row> {
  using R = bench_json_writer::Row;
  // The order of this tuple pairs each JSON key with its member; expiry and strike are optional()
  // because their members are std::optional.
  static constexpr std::string_view name = "Row";
  static constexpr auto fields = std::make_tuple(
      required("broker_type", &R::broker_type), required("broker_token", &R::broker_token),
      required("broker_symbol", &R::broker_symbol),
      required("amibroker_symbol", &R::amibroker_symbol), required("name", &R::name),
      required("exchange", &R::exchange), required("instrument_type", &R::instrument_type),
      optional("expiry", &R::expiry), optional("strike", &R::strike),
      required("lot_size", &R::lot_size), required("tick_size", &R::tick_size));
};
}  // namespace tarvine::json

namespace {

// Builds n rows from the defaults and then fills in the varying fields. Row 401 gets token
// NSE_FNO:40401, a symbol ending in 20050CE and strike 20050.
std::vector<bench_json_writer::Row> rows(std::size_t n) {
  std::vector<bench_json_writer::Row> out(n);
  for (std::size_t i = 0; i < n; ++i) {
    auto& r = out[i];
    r.broker_token = "NSE_FNO:" + std::to_string(40000 + i);
    r.broker_symbol = "NIFTY24JAN" + std::to_string(20000 + (i % 400) * 50) + "CE";
    r.amibroker_symbol = "NIFTY25JAN24" + std::to_string(20000 + (i % 400) * 50) + "CE";
    // Expiry and strike are set on each row, so the writer has all eleven values to write every
    // time.
    r.expiry = "2024-01-25";
    r.strike = 20000.0 + static_cast<double>(i % 400) * 50;
  }
  return out;
}

void BM_WriteRecordArrayCompact(benchmark::State& state) {
  // The 200,000 rows are built before the loop, so only the writing is timed.
  const auto data = rows(200000);
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto text = tarvine::json::write_compact(data);
    // The data does not change between passes, so the last size stands for all of them when it is
    // multiplied by the iteration count.
    bytes = text->size();
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_WriteRecordArrayCompact)->Unit(benchmark::kMillisecond);

void BM_RenderDefaultConfig(benchmark::State& state) {
  // Made once outside the loop; each iteration times one rendering and the release of its result.
  const tarvine::AppConfig config = tarvine::default_app_config();
  for (auto _ : state) benchmark::DoNotOptimize(tarvine::render_app_config(config));
}
BENCHMARK(BM_RenderDefaultConfig)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
