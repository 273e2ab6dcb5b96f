// Reading speed of the strict record reader on a masters-cache-shaped file:
// one 50 MB array of 11-field records. The text is built in memory first;
// each iteration is one whole read (stage 1, records, strings, the vector).

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json/reader.h"
#include "core/json/writer.h"

namespace bench_json {

// The values 0 to 6 follow the order of the names in EnumNames below, and the text builder casts i
// % 7 to this type, so a new broker means changing all three places together.
enum class Kind { dhan, fyers, upstox, aliceblue, kotak, mstock, zerodha };

// The two std::optional members are the ones listed with optional() in RecordFields; the others
// are required there.
struct Row {
  Kind broker_type = Kind::dhan;
  std::string broker_token;
  std::string broker_symbol;
  std::string amibroker_symbol;
  std::string name;
  std::string exchange;
  std::string instrument_type;
  std::optional<std::string> expiry;
  std::optional<double> strike;
  std::uint32_t lot_size = 0;
  double tick_size = 0;
};

}  // namespace bench_json

namespace tarvine::json {
template <>
struct EnumNames<bench_json::Kind> {
  static constexpr std::array<std::string_view, 7> names = {
      "dhan", "fyers", "upstox", "aliceblue", "kotak", "mstock", "zerodha"};
};
// The benchmark text is written and read back through this one table, so a renamed key or changed
// member type affects both directions at once.
template <>
struct RecordFields<bench_json::Row> {
  using R = bench_json::Row;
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

// Built on the first call and then shared by both benchmarks, so each reads identical text and
// neither times its generation.
const std::string& fifty_mb_array() {
  static const std::string text = [] {
    std::string out = "[";
    // The size is checked before each row, so the text ends a little past 52,428,800 bytes rather
    // than exactly on it.
    for (std::uint32_t i = 0; out.size() < 50u * 1024 * 1024; ++i) {
      bench_json::Row r;
      r.broker_type = static_cast<bench_json::Kind>(i % 7);
      r.broker_token = "NSE_FNO:" + std::to_string(40000 + i);
      // Strikes repeat every 400 rows: i = 0 gives NIFTY24JAN20000PE and i = 401 gives
      // NIFTY24JAN20050CE.
      r.broker_symbol = "NIFTY24JAN" + std::to_string(20000 + (i % 400) * 50) + (i % 2 ? "CE" : "PE");
      r.amibroker_symbol = "NIFTY" + std::to_string(i % 400) + (i % 2 ? "C" : "P");
      r.name = "NIFTY";
      r.exchange = "NFO";
      r.instrument_type = i % 3 ? "OPT" : "EQ";
      // Every third row (i = 0, 3, 6) is an EQ row with no expiry or strike, so the reader also
      // meets empty optionals.
      if (i % 3) r.expiry = "2024-01-25";
      if (i % 3) r.strike = 20000.0 + (i % 400) * 50;
      r.lot_size = 50;
      r.tick_size = 0.05;
      if (i > 0) out += ',';
      out += *tarvine::json::write_compact(r);
    }
    out += ']';
    return out;
  }();
  return text;
}

void BM_ReadRecordArray(benchmark::State& state) {
  // simdjson may read past the end of its input, so the text is copied once into a padded buffer,
  // outside the timed loop.
  const simdjson::padded_string padded(fifty_mb_array());
  std::size_t rows = 0;
  for (auto _ : state) {
    auto result = tarvine::json::read_padded<std::vector<bench_json::Row>>(padded);
    if (!result.ok()) {
      state.SkipWithError(result.error().c_str());
      return;
    }
    // Taken before the result is moved from below.
    rows = result->size();
    benchmark::DoNotOptimize(result);
    // Freeing the rows is the caller's later business, not part of the read.
    state.PauseTiming();
    { auto done = std::move(result); }
    // The inner scope has closed by now, so the destructor of done ran while the clock was
    // stopped.
    state.ResumeTiming();
  }
  state.counters["rows"] = static_cast<double>(rows);
  // The rate is in bytes of JSON input, not in bytes of decoded rows.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * padded.size()));
}
BENCHMARK(BM_ReadRecordArray)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The same with one Reader kept across reads (parser buffers already mapped).
void BM_ReadRecordArrayReusedReader(benchmark::State& state) {
  const simdjson::padded_string padded(fifty_mb_array());
  // Declared outside the loop so its state carries over from one pass to the next; this is the one
  // difference from the benchmark above.
  tarvine::json::Reader reader;
  for (auto _ : state) {
    auto result = reader.read_padded<std::vector<bench_json::Row>>(padded);
    if (!result.ok()) {
      state.SkipWithError(result.error().c_str());
      return;
    }
    benchmark::DoNotOptimize(result);
    state.PauseTiming();
    { auto done = std::move(result); }
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * padded.size()));
}
BENCHMARK(BM_ReadRecordArrayReusedReader)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
