// The instrument master at full size: 200,000 rows shaped like a derivatives
// master (indices, equities, futures, weekly and monthly options). Loading the
// masters cache, mapping a 200-row watchlist, and searching as the user types.
//
// Peak memory of a load is measured in a fresh child process (this program
// run with --load-peak FILE), so nothing the benchmark built beforehand counts.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/symbols/instrument_search.h"
#include "core/symbols/master_cache.h"
#include "core/symbols/normalize.h"
#include "core/symbols/ticker_naming.h"
#include "core/symbols/watchlist_mapping.h"

namespace {

namespace fs = std::filesystem;
using tarvine::BrokerType;
using tarvine::InstrumentRecord;
using tarvine::ist::CivilDate;

// A fixed date keeps the results independent of the day of the run. It lies after some of the
// generated expiries (28 December, and 4, 11 and 18 January) and before the rest.
constexpr CivilDate kToday{2024, 1, 22};
constexpr std::size_t kRows = 200'000;
// Indexed by month - 1.
constexpr const char* kMonths[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                   "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};

// Goes through a day count, so month and year ends need no special case: 4 January 2024 plus 28
// days is 1 February.
CivilDate add_days(CivilDate d, int n) {
  return tarvine::ist::civil_from_days(tarvine::ist::days_from_civil(d) + n);
}

std::string iso(CivilDate d) { return tarvine::ist::format_date(d); }

// The row as a Zerodha-style parser would hand it over, before normalising.
InstrumentRecord raw_row(std::uint32_t token, std::string symbol, std::string name,
                         std::string exchange, std::string kind, std::optional<CivilDate> expiry,
                         std::optional<double> strike, std::uint32_t lot) {
  InstrumentRecord r;
  r.broker_type = BrokerType::zerodha;
  r.broker_token = std::to_string(token);
  r.broker_symbol = std::move(symbol);
  r.name = std::move(name);
  r.exchange = std::move(exchange);
  r.instrument_type = std::move(kind);
  // The expiry is stored as text; a row without one, such as an index or equity, keeps the field
  // empty.
  if (expiry) r.expiry = iso(*expiry);
  r.strike = strike;
  r.lot_size = lot;
  r.tick_size = 0.05;
  return r;
}

// Gives a distinct name for each i from 0 up; a negative i is not allowed, since it would index
// before the table. From 15 on, the name is STOCK followed by the base-26 digits of i, lowest
// first: 15 gives STOCKP and 26 gives STOCKAB.
std::string stock_name(int i) {
  static const char* kNames[] = {"RELIANCE", "HDFCBANK", "SBIN",     "TCS",      "INFY",
                                 "ICICIBANK", "AXISBANK", "KOTAKBANK", "LT",      "ITC",
                                 "M&M",      "BAJAJ-AUTO", "TATAMOTORS", "MARUTI", "WIPRO"};
  if (i < 15) return kNames[i];
  std::string s = "STOCK";
  for (int n = i; n > 0; n /= 26) s += char('A' + n % 26);
  return s;
}

// Builds exactly kRows records in a fixed order: indices, equities, index derivatives,
// commodities, then stock derivatives until the list is full. The lambdas work on the shared list
// and token counter by reference, so each row takes the next token. Nothing is random, so each run
// gets the same master.
std::vector<InstrumentRecord> synthetic_master() {
  std::vector<InstrumentRecord> m;
  m.reserve(kRows);
  std::uint32_t token = 100000;
  // Monthly expiries (last Thursdays) and weekly ones (Thursdays), some already past.
  const CivilDate monthly[] = {{2023, 12, 28}, {2024, 1, 25}, {2024, 2, 29}, {2024, 3, 28}};
  std::vector<CivilDate> weekly;
  // Ten Thursdays from 4 January to 7 March 2024; 25 January and 29 February among them are also
  // monthly expiries.
  for (int w = 0; w < 10; ++w) weekly.push_back(add_days({2024, 1, 4}, 7 * w));

  struct Index {
    const char *symbol, *name, *segment, *fo;
    double spot, step;
    std::uint32_t lot;
  };
  const Index indices[] = {
      {"NIFTY", "NIFTY 50", "INDICES", "NFO", 21500, 50, 50},
      {"BANKNIFTY", "NIFTY BANK", "INDICES", "NFO", 46000, 100, 15},
      {"FINNIFTY", "NIFTY FIN SERVICE", "INDICES", "NFO", 20500, 50, 40},
      {"MIDCPNIFTY", "NIFTY MID SELECT", "INDICES", "NFO", 10500, 25, 75},
      {"SENSEX", "SENSEX", "INDICES", "BFO", 71000, 100, 10},
      {"BANKEX", "BANKEX", "INDICES", "BFO", 52000, 100, 15},
  };
  for (const auto& ix : indices) {
    // The cash exchange follows from the derivatives segment: NFO belongs to NSE, anything else in
    // this table to BSE.
    m.push_back(raw_row(token++, ix.name, ix.name, std::string(ix.fo) == "NFO" ? "NSE" : "BSE",
                        "INDEX", std::nullopt, std::nullopt, 0));
  }
  m.push_back(raw_row(token++, "INDIA VIX", "INDIA VIX", "NSE", "INDEX", std::nullopt,
                      std::nullopt, 0));

  // Equities on both exchanges.
  for (int i = 0; i < 3000; ++i) {
    // The same symbol goes in once for NSE and once for BSE, so these 6,000 rows hold pairs that
    // differ by exchange, company name ending and token.
    const std::string s = stock_name(i);
    m.push_back(raw_row(token++, s, s + " LIMITED", "NSE", "EQ", std::nullopt, std::nullopt, 1));
    m.push_back(raw_row(token++, s, s + " LTD", "BSE", "EQ", std::nullopt, std::nullopt, 1));
  }

  // Adds one future, named base, two-digit year, month and FUT: NIFTY expiring on 25 January 2024
  // becomes NIFTY24JANFUT.
  auto future = [&](const std::string& base, const char* exchange, CivilDate e, std::uint32_t lot) {
    const std::string yy = fmt::format("{:02}", e.year % 100);
    m.push_back(raw_row(token++, base + yy + kMonths[e.month - 1] + "FUT", base, exchange, "FUT", e,
                        std::nullopt, lot));
  };
  // Adds a CE and a PE row for each strike, so the row count is twice strikes. The strikes count
  // should be even, because it is halved on both sides of the spot.
  auto options = [&](const std::string& base, const char* exchange, CivilDate e, bool weekly_form,
                     double spot, double step, int strikes, std::uint32_t lot) {
    const std::string yy = fmt::format("{:02}", e.year % 100);
    // Weekly contracts are spelled year, month digit (O, N, D for Oct-Dec), day.
    const std::string code =
        weekly_form ? yy + std::string(1, "123456789OND"[e.month - 1]) + fmt::format("{:02}", e.day)
                    : yy + kMonths[e.month - 1];
    // The upper end is left out: with 200 strikes k runs from -100 to 99, which for NIFTY (spot
    // 21500, step 50) means 16500 to 26450.
    for (int k = -strikes / 2; k < strikes / 2; ++k) {
      const double strike = spot + k * step;
      const std::string s = tarvine::format_strike(strike);
      m.push_back(raw_row(token++, base + code + s + "CE", base, exchange, "CE", e, strike, lot));
      m.push_back(raw_row(token++, base + code + s + "PE", base, exchange, "PE", e, strike, lot));
    }
  };

  for (const auto& ix : indices) {
    for (const auto& e : monthly) future(ix.symbol, ix.fo, e, ix.lot);
    for (const auto& e : weekly) {
      // A Thursday is the month's last when the one after it falls in another month. 25 January
      // plus 7 days is 1 February, so it gets the monthly spelling; 18 January plus 7 is still
      // January, so it gets the weekly one.
      const bool is_monthly = e.month != add_days(e, 7).month;
      options(ix.symbol, ix.fo, e, !is_monthly, ix.spot, ix.step, 200, ix.lot);
    }
  }
  // Commodities.
  const char* commodities[] = {"CRUDEOIL", "GOLD", "SILVER", "NATURALGAS", "COPPER", "ZINC"};
  for (const char* c : commodities) {
    // Steps of 30 days from 19 January land in six different months (the last is 17 June), so the
    // month-based symbols do not collide.
    for (int mth = 0; mth < 6; ++mth) future(c, "MCX", add_days({2024, 1, 19}, 30 * mth), 100);
    for (int mth = 0; mth < 3; ++mth)
      options(c, "MCX", add_days({2024, 1, 16}, 30 * mth), false, 6000, 50, 80, 100);
  }
  // Stock futures and monthly stock options fill the rest.
  for (int i = 0; m.size() < kRows; ++i) {
    const std::string s = stock_name(i % 3000);
    for (const auto& e : monthly) future(s, "NFO", e, 250);
    for (const auto& e : monthly) {
      // One expiry adds 50 strikes times two rows. When fewer than 100 places are left the options
      // are skipped, and the following stocks add just their four futures until the list is full.
      if (m.size() + 100 > kRows) break;
      options(s, "NFO", e, false, 1000 + 10 * (i % 200), 10, 50, 250);
    }
  }
  while (m.size() < kRows) {
    const std::string s = "SME" + std::to_string(m.size());
    m.push_back(raw_row(token++, s, s, "NSE", "EQ", std::nullopt, std::nullopt, 1));
  }
  // The futures are added without a size check, so the list can end a few rows over; this cuts it
  // to exactly kRows.
  m.resize(kRows);
  // Done once over the finished list, so both the saved cache and the search index are made from
  // normalised records.
  for (auto& r : m) tarvine::normalize_instrument_record(r);
  return m;
}

// Shared state of the benchmarks in this program: the master in memory, its search index, and the
// cache file saved from it in a temporary folder that is deleted at exit.
struct Fixture {
  fs::path folder;
  fs::path file;
  std::uintmax_t file_size = 0;
  std::vector<InstrumentRecord> master;
  tarvine::SymbolSearchIndex index;

  Fixture() {
    // The process id keeps two runs at the same time out of each other's folder.
    folder = fs::temp_directory_path() / fmt::format("tarvine-bench-symbols-{}", ::getpid());
    master = synthetic_master();
    // Saving must come before the size is read below. Without the file the load benchmarks have
    // nothing to measure, so a failure ends the program.
    if (!tarvine::save_master_cache(BrokerType::zerodha, master, folder).ok()) std::abort();
    file = tarvine::master_cache_path(BrokerType::zerodha, folder);
    file_size = fs::file_size(file);
    index = tarvine::build_symbol_search_index(master);
  }
  ~Fixture() {
    std::error_code ignored;
    // The error_code overload is used so that a failed removal does not throw out of a destructor.
    fs::remove_all(folder, ignored);
  }
};

// Built on first use rather than at program start. The --load-peak child never calls this, so its
// memory figures are free of the synthetic master and the index.
Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_LoadMasterCache(benchmark::State& state) {
  Fixture& f = fixture();
  std::size_t rows = 0;
  for (auto _ : state) {
    auto loaded = tarvine::load_master_cache(BrokerType::zerodha, f.folder);
    if (!loaded) state.SkipWithError("load failed");
    rows = loaded ? loaded->size() : 0;
    benchmark::DoNotOptimize(loaded);
  }
  state.counters["rows"] = double(rows);
  // Decimal megabytes, unlike the MiB counters of the memory benchmark.
  state.counters["file_MB"] = double(f.file_size) / 1e6;
}
BENCHMARK(BM_LoadMasterCache)->Unit(benchmark::kMillisecond);

void BM_SaveMasterCache(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    // Saves under fyers while the load benchmarks ask for zerodha. The folder is the fixture's
    // own, so this output is deleted with it.
    if (!tarvine::save_master_cache(BrokerType::fyers, f.master, f.folder).ok())
      state.SkipWithError("save failed");
  }
}
BENCHMARK(BM_SaveMasterCache)->Unit(benchmark::kMillisecond);

// Reads VmRSS / VmHWM (kB) of this process.
long status_kb(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    // rfind with position 0 only tests the start of the line, so key must be the full label with
    // its colon. atol then skips the blanks and stops at the unit: a line of VmRSS:, blanks and
    // 1234 kB gives 1234. A missing label gives -1.
    if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::strlen(key));
  }
  return -1;
}

// Peak and retained memory of one load, from a fresh process.
void BM_LoadPeakMemory(benchmark::State& state) {
  Fixture& f = fixture();
  double peak_mb = 0, kept_mb = 0;
  for (auto _ : state) {
    // The program starts itself again by process id. /proc/self/exe would not do, because popen
    // runs the command through a shell and self would then mean that shell. The quotes keep a
    // folder name with spaces in one argument.
    const std::string cmd = fmt::format("/proc/{}/exe --load-peak '{}'", ::getpid(), f.folder.string());
    std::FILE* p = ::popen(cmd.c_str(), "r");
    long base = 0, peak = 0, after = 0;
    // The child prints nothing when its load fails, so fewer than three numbers means failure.
    if (!p || std::fscanf(p, "%ld %ld %ld", &base, &peak, &after) != 3) {
      state.SkipWithError("child failed");
    }
    // Waits for the child to end, also when its output could not be read.
    if (p) ::pclose(p);
    // The baseline is subtracted so that the program's own footprint does not count. The inputs
    // are in kB: a difference of 102400 gives 100 MiB.
    peak_mb = double(peak - base) / 1024.0;
    kept_mb = double(after - base) / 1024.0;
  }
  const double file_mb = double(f.file_size) / (1024.0 * 1024.0);
  state.counters["file_MiB"] = file_mb;
  state.counters["peak_MiB"] = peak_mb;
  state.counters["kept_MiB"] = kept_mb;
  state.counters["peak_per_file"] = peak_mb / file_mb;
}
// One child is enough for the counters; the time shown also includes starting the process.
BENCHMARK(BM_LoadPeakMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

// 6 indices, 10 continuous futures, 80 equities, 40 dated futures and 60 options make 196 rows;
// the last loop fills up to 200 with NOSUCH names, which are not in the master.
std::vector<tarvine::WatchlistSymbol> watchlist_200() {
  std::vector<tarvine::WatchlistSymbol> rows;
  auto add = [&](std::string symbol, std::string kind) {
    tarvine::WatchlistSymbol w;
    w.amibroker_symbol = std::move(symbol);
    w.instrument_type = std::move(kind);
    w.exchange = "NSE";
    w.lot_size = 1;
    w.enabled = true;
    rows.push_back(std::move(w));
  };
  for (const char* ix : {"NIFTY", "BANKNIFTY", "FINNIFTY", "MIDCPNIFTY", "SENSEX", "India VIX"})
    add(ix, "INDEX");
  for (const char* c : {"NIFTY-I", "BANKNIFTY-I", "FINNIFTY-I", "SENSEX-I", "CRUDEOIL-I", "GOLD-I",
                        "RELIANCE-I", "SBIN-I", "TCS-I", "INFY-I"})
    add(c, "FUT");
  for (int i = 0; i < 80; ++i) add(stock_name(i * 7 % 3000), "EQ");
  for (int i = 0; i < 40; ++i) add(stock_name(i) + "24FEBFUT", "FUT");
  // The 2 before the placeholder is part of the strike: i = 0 gives NIFTY 21000 CE 1 FEB 24, and i
  // = 29 gives 22450. The BANKNIFTY options below use a compact spelling instead, so two ways of
  // writing a contract are covered.
  for (int i = 0; i < 30; ++i) add(fmt::format("NIFTY 2{} CE 1 FEB 24", 1000 + 50 * i), "OPT");
  for (int i = 0; i < 30; ++i) add(fmt::format("BANKNIFTY25JAN24{}PE", 45000 + 100 * i), "OPT");
  while (rows.size() < 200) add(fmt::format("NOSUCH{}", rows.size()), "EQ");
  return rows;
}

void BM_ResolveWatchlist(benchmark::State& state) {
  Fixture& f = fixture();
  const auto watchlist = watchlist_200();
  std::size_t resolved = 0;
  for (auto _ : state) {
    // The function is handed a list it may change, so each pass starts from a fresh copy. The
    // copying is inside the measured time.
    auto rows = watchlist;
    const auto report = tarvine::resolve_watchlist_symbols(rows, BrokerType::zerodha, f.master, kToday);
    resolved = report.resolved;
    benchmark::DoNotOptimize(rows);
  }
  state.counters["resolved"] = double(resolved);
}
BENCHMARK(BM_ResolveWatchlist)->Unit(benchmark::kMillisecond);

void BM_BuildSearchIndex(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) benchmark::DoNotOptimize(tarvine::build_symbol_search_index(f.master));
}
BENCHMARK(BM_BuildSearchIndex)->Unit(benchmark::kMillisecond);

// One keystroke of a query typed a letter at a time: the query's first
// `range(1)` characters, Explorer (250 results) or quick-add (10).
const char* kQueries[] = {"nifty 21500 ce", "reliance fut", "nse:sbin", "banknifty put"};

void BM_SearchKeystroke(benchmark::State& state) {
  Fixture& f = fixture();
  // The arguments are the query's index, the number of characters typed and the result limit: {0,
  // 7, 250} searches for "nifty 2" and returns at most 250 rows.
  const std::string query = std::string(kQueries[state.range(0)]).substr(0, std::size_t(state.range(1)));
  const std::size_t limit = std::size_t(state.range(2));
  std::size_t found = 0;
  for (auto _ : state) {
    auto rows = tarvine::search_instruments(f.index, query, "ALL", "ALL", kToday, limit);
    found = rows.size();
    benchmark::DoNotOptimize(rows);
  }
  // The quotes make a trailing space visible, as after the sixth character of the first query.
  state.SetLabel("'" + query + "'");
  state.counters["results"] = double(found);
}

// Registers one case per prefix of each query, 47 in all, with the limit of 250. The two extra
// cases use a limit of 10 on the full first query (14 characters) and on its first letter.
void keystrokes(benchmark::internal::Benchmark* b) {
  for (int q = 0; q < int(std::size(kQueries)); ++q) {
    const int len = int(std::strlen(kQueries[q]));
    for (int n = 1; n <= len; ++n) b->Args({q, n, 250});
  }
  b->Args({0, 14, 10});
  b->Args({0, 1, 10});
}
BENCHMARK(BM_SearchKeystroke)->Apply(keystrokes)->Unit(benchmark::kMicrosecond);

void BM_SearchEmptyQuery(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state)
    benchmark::DoNotOptimize(tarvine::search_instruments(f.index, "", "ALL", "ALL", kToday, 250));
}
BENCHMARK(BM_SearchEmptyQuery)->Unit(benchmark::kMicrosecond);

// The child's side of BM_LoadPeakMemory. It prints resident size before the load, peak and
// resident size after it, in the order the parent scans them. On a failed load it prints nothing
// and returns 1.
int load_peak(const char* folder) {
  const long base = status_kb("VmRSS:");
  auto loaded = tarvine::load_master_cache(BrokerType::zerodha, folder);
  // VmHWM is the highest resident size the kernel has seen for this process, so the peak can be
  // read once the load is over.
  const long peak = status_kb("VmHWM:");
  // Read while loaded is still alive, so the figure includes the rows that were kept.
  const long after = status_kb("VmRSS:");
  if (!loaded) return 1;
  std::printf("%ld %ld %ld\n", base, peak, after);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Must come before Initialize: the child then neither parses benchmark options nor runs a
  // benchmark, and its baseline stays small.
  if (argc == 3 && std::strcmp(argv[1], "--load-peak") == 0) return load_peak(argv[2]);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
