// A DhanHQ-shaped scrip master (200,000 rows, ~30 MB) parsed and normalised.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cstdio>
#include <random>
#include <string>

#include "core/brokers/dhan/scrip_master_csv.h"
#include "core/symbols/normalize.h"

namespace {

// Generates a CSV of mixed instrument rows from a fixed seed, then times parsing it, once with
// normalising and once without. Both benchmarks build the same text before their loops, so the
// difference between them is the cost of the normalising step. One random draw picks the kind of a
// row, and the draws after it fill in name, expiry and strike.
std::string make_master(std::size_t rows) {
  std::string csv =
      "SEM_EXM_EXCH_ID,SEM_SEGMENT,SEM_SMST_SECURITY_ID,SEM_INSTRUMENT_NAME,SEM_EXPIRY_CODE,"
      "SEM_TRADING_SYMBOL,SEM_LOT_UNITS,SEM_CUSTOM_SYMBOL,SEM_EXPIRY_DATE,SEM_STRIKE_PRICE,"
      "SEM_OPTION_TYPE,SEM_TICK_SIZE,SEM_EXPIRY_FLAG,SEM_EXCH_INSTRUMENT_TYPE,SEM_SERIES,"
      "SM_SYMBOL_NAME\r\n";
  // 160 bytes a row comes to 32 MB for 200,000 rows, which spares the repeated copying of a
  // growing string.
  csv.reserve(rows * 160);
  const char* names[] = {"NIFTY", "BANKNIFTY", "RELIANCE", "TCS", "HDFCBANK", "INFY", "SBIN"};
  const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::mt19937 rng(7);
  char line[512];
  for (std::size_t i = 0; i < rows; ++i) {
    // The thresholds give about 2% indices, 8% equities, 5% index futures, 5% commodity futures
    // and 80% options.
    const unsigned kind = rng() % 100;
    const char* name = names[rng() % 7];
    const unsigned month = rng() % 12;
    // Stays within 1 to 28, so the date exists in every month, February included.
    const unsigned day = 1 + rng() % 28;
    // Gives strikes from 1000 to 20950 in steps of 50.
    const unsigned strike = 1000 + (rng() % 400) * 50;
    const unsigned id = 30000 + static_cast<unsigned>(i);
    int n = 0;
    if (kind < 2) {
      n = std::snprintf(line, sizeof line,
                        "NSE,I,%u,INDEX,0,%s,1.0,%s Index,,-0.01000,XX,0.0000,N,INDEX,NA,%s\r\n",
                        id, name, name, name);
    } else if (kind < 10) {
      // The quoted last field contains a comma, so these rows make the parser handle quoting;
      // splitting on commas alone would find one column too many. Kinds 2 to 6 are NSE and 7 to 9
      // are BSE.
      n = std::snprintf(line, sizeof line,
                        "%s,E,%u,EQUITY,,%s,1.0,%s Ltd,,-0.01000,XX,5.0000,NA,ES,EQ,\"%s LIMITED, INDIA\"\r\n",
                        kind < 7 ? "NSE" : "BSE", id, name, name, name);
    } else if (kind < 15) {
      n = std::snprintf(line, sizeof line,
                        "NSE,D,%u,FUTIDX,0,%s-%s2025-FUT,25.0,%s %s FUT,2025-%02u-%02u 14:30:00,"
                        "-0.01000,XX,10.0000,M,FUTIDX,NA,%s INDEX FUTURES CONTRACT\r\n",
                        id, name, months[month], name, months[month], month + 1, day, name);
    } else if (kind < 20) {
      n = std::snprintf(line, sizeof line,
                        "MCX,M,%u,FUTCOM,0,CRUDEOIL-%02u%s2025-FUT,100.0,CRUDEOIL %s FUT,"
                        "2025-%02u-%02u 23:30:00,-0.01000,XX,100.0000,M,FUTCOM,NA,CRUDE OIL COMMODITY FUTURES\r\n",
                        id, day, months[month], months[month], month + 1, day);
    } else {
      const char* side = rng() % 2 ? "CE" : "PE";
      // With NIFTY, month 0, day 5, strike 1000 and CE, the symbol is NIFTY-Jan2025-1000-CE, the
      // display name NIFTY 05 Jan 1000 CALL and the expiry 2025-01-05. The CALL or PUT test goes
      // through std::string to compare text, not pointers.
      n = std::snprintf(line, sizeof line,
                        "NSE,D,%u,OPTIDX,0,%s-%s2025-%u-%s,25.0,%s %02u %s %u %s,"
                        "2025-%02u-%02u 14:30:00,%u.00000,%s,5.0000,W,OP,NA,%s INDEX OPTIONS CONTRACT\r\n",
                        id, name, months[month], strike, side, name, day, months[month], strike,
                        side == std::string("CE") ? "CALL" : "PUT", month + 1, day, strike, side,
                        name);
    }
    // snprintf returns the length without the NUL. It would return the untruncated length if a row
    // outgrew the buffer, so `line` must stay larger than the longest row.
    csv.append(line, static_cast<std::size_t>(n));
  }
  return csv;
}

void BM_DhanMasterParseNormalise(benchmark::State& state) {
  const std::string csv = make_master(200'000);
  std::size_t rows = 0;
  for (auto _ : state) {
    auto parsed = tarvine::parse_dhan_scrip_master_csv(csv, 0);
    if (!parsed) {
      state.SkipWithError(parsed.error().c_str());
      return;
    }
    // Normalises in place, so no second set of records is built.
    for (auto& record : *parsed) tarvine::normalize_instrument_record(record);
    rows = parsed->size();
    benchmark::DoNotOptimize(parsed);
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["rows"] = static_cast<double>(rows);
  state.counters["csv_MB"] = static_cast<double>(csv.size()) / 1e6;
  // Linux gives ru_maxrss in KiB, so this yields MiB. It is the peak of the whole process so far,
  // with the CSV text and any benchmark that ran earlier included.
  state.counters["peak_rss_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}
BENCHMARK(BM_DhanMasterParseNormalise)->Unit(benchmark::kMillisecond);

// Parse alone, to see the normaliser's share.
void BM_DhanMasterParse(benchmark::State& state) {
  const std::string csv = make_master(200'000);
  for (auto _ : state) {
    auto parsed = tarvine::parse_dhan_scrip_master_csv(csv, 0);
    benchmark::DoNotOptimize(parsed);
  }
}
BENCHMARK(BM_DhanMasterParse)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
