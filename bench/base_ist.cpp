// India-time conversions sit on the tick path: one per tick for date and time.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "core/base/ist.h"

namespace {

// Times conversions between Unix seconds and India local time, in both directions and through
// several text forms. The benchmarks that start from this instant move on one second per pass, so
// successive calls get new input. The parsing ones and from_ist repeat one fixed value that names
// this same moment.
constexpr std::int64_t kStart = 1'705'290'300;  // 2024-01-15 09:15:00 IST

void BM_ToIst(benchmark::State& state) {
  std::int64_t t = kStart;
  for (auto _ : state) benchmark::DoNotOptimize(tarvine::ist::to_ist(t++));
}
BENCHMARK(BM_ToIst);

void BM_YyyymmddHhmmss(benchmark::State& state) {
  std::int64_t t = kStart;
  for (auto _ : state) {
    benchmark::DoNotOptimize(tarvine::ist::yyyymmdd(t));
    // The step sits in the second call, so date and time are both taken from the same second.
    benchmark::DoNotOptimize(tarvine::ist::hhmmss(t++));
  }
}
BENCHMARK(BM_YyyymmddHhmmss);

void BM_FormatDateAndTime(benchmark::State& state) {
  std::int64_t t = kStart;
  for (auto _ : state) {
    benchmark::DoNotOptimize(tarvine::ist::format_date(t));
    benchmark::DoNotOptimize(tarvine::ist::format_time(t++));
  }
}
BENCHMARK(BM_FormatDateAndTime);

void BM_FromIst(benchmark::State& state) {
  const tarvine::ist::CivilDateTime local{{2024, 1, 15}, 9, 15, 0};
  for (auto _ : state) benchmark::DoNotOptimize(tarvine::ist::from_ist(local));
}
BENCHMARK(BM_FromIst);

void BM_ParseLocal(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        tarvine::ist::parse_local("2024-01-15 09:15:00", "%Y-%m-%d %H:%M:%S"));
  }
}
BENCHMARK(BM_ParseLocal);

void BM_Rfc3339(benchmark::State& state) {
  for (auto _ : state) {
    // The offset is part of the text here: 09:15 at +05:30 is 03:45 UTC, the instant held in
    // kStart.
    benchmark::DoNotOptimize(tarvine::ist::parse_rfc3339("2024-01-15T09:15:00+05:30"));
  }
}
BENCHMARK(BM_Rfc3339);

void BM_FormatGeneric(benchmark::State& state) {
  std::int64_t t = kStart;
  for (auto _ : state) benchmark::DoNotOptimize(tarvine::ist::format(t++, "%Y-%m-%d %H:%M:%S"));
}
BENCHMARK(BM_FormatGeneric);

}  // namespace

BENCHMARK_MAIN();
