// The DhanHQ instrument-master load path as the feeder runs it: a ~30 MB,
// 200,000-row CSV fetched over loopback HTTP by download_scrip_master,
// parsed, normalised and (in the second case) written as the masters cache.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>

#include "core/brokers/mod/master_download.h"
#include "core/runtime/runtime.h"

namespace {

namespace asio = boost::asio;

// Generates a CSV, serves it from a thread in the same process and times the download call that
// fetches it and returns records. run_download sets up the server, the runtime and the settings
// for both download benchmarks, which differ only in whether a data folder is set. The last
// benchmark hands the same CSV straight to the row builder, so network and cache costs can be told
// apart from parsing. The text must outlive the server, which reads it by reference.
std::string make_master(std::size_t rows) {
  std::string csv =
      "SEM_EXM_EXCH_ID,SEM_SEGMENT,SEM_SMST_SECURITY_ID,SEM_INSTRUMENT_NAME,SEM_EXPIRY_CODE,"
      "SEM_TRADING_SYMBOL,SEM_LOT_UNITS,SEM_CUSTOM_SYMBOL,SEM_EXPIRY_DATE,SEM_STRIKE_PRICE,"
      "SEM_OPTION_TYPE,SEM_TICK_SIZE,SEM_EXPIRY_FLAG,SEM_EXCH_INSTRUMENT_TYPE,SEM_SERIES,"
      "SM_SYMBOL_NAME\r\n";
  csv.reserve(rows * 160);
  const char* names[] = {"NIFTY", "BANKNIFTY", "RELIANCE", "TCS", "HDFCBANK", "INFY", "SBIN"};
  const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::mt19937 rng(11);
  char line[512];
  for (std::size_t i = 0; i < rows; ++i) {
    // About 2% of the rows are indices, 8% equities, 10% futures and 80% options.
    const unsigned kind = rng() % 100;
    const char* name = names[rng() % 7];
    const unsigned month = rng() % 12, day = 1 + rng() % 28, strike = 1000 + (rng() % 400) * 50;
    // Counts up with the row, so no id appears twice.
    const unsigned id = 40000 + static_cast<unsigned>(i);
    int n = 0;
    if (kind < 2) {
      n = std::snprintf(line, sizeof line, "NSE,I,%u,INDEX,0,%s,1.0,%s Index,,-0.01000,XX,0.0000,N,INDEX,NA,%s\r\n",
                        id, name, name, name);
    } else if (kind < 10) {
      n = std::snprintf(line, sizeof line,
                        "NSE,E,%u,EQUITY,,%s,1.0,%s Ltd,,-0.01000,XX,5.0000,NA,ES,EQ,\"%s LIMITED, INDIA\"\r\n", id,
                        name, name, name);
    } else if (kind < 20) {
      n = std::snprintf(line, sizeof line,
                        "NSE,D,%u,FUTIDX,0,%s-%s2026-FUT,25.0,%s %s FUT,2026-%02u-%02u 14:30:00,-0.01000,XX,"
                        "10.0000,M,FUTIDX,NA,%s INDEX FUTURES\r\n",
                        id, name, months[month], name, months[month], month + 1, day, name);
    } else {
      const char* side = rng() % 2 ? "CE" : "PE";
      n = std::snprintf(line, sizeof line,
                        "NSE,D,%u,OPTIDX,0,%s-%s2026-%u-%s,25.0,%s %02u %s %u %s,2026-%02u-%02u 14:30:00,"
                        "%u.00000,%s,5.0000,W,OP,NA,%s INDEX OPTIONS\r\n",
                        id, name, months[month], strike, side, name, day, months[month], strike, side, month + 1,
                        day, strike, side, name);
    }
    csv.append(line, static_cast<std::size_t>(n));
  }
  return csv;
}

// Serves `body` to every GET on 127.0.0.1 (one request per connection).
class LoopbackServer {
 public:
  // Port 0 lets the system pick a free port, which base_url reads back from the acceptor. The
  // thread starts in the constructor body, when all the members it uses already exist.
  explicit LoopbackServer(const std::string& body)
      : body_(body), acceptor_(io_, {asio::ip::make_address("127.0.0.1"), 0}) {
    thread_ = std::thread([this] { serve(); });
  }
  // serve is normally blocked in accept, so setting the flag alone would not end it. The flag is
  // set first, then a throwaway connection wakes accept, and serve sees the flag and leaves its
  // loop. The join must come before the members are destroyed, because the thread uses them.
  ~LoopbackServer() {
    stop_ = true;
    boost::system::error_code ec;
    asio::ip::tcp::socket poke(io_);
    poke.connect(acceptor_.local_endpoint(), ec);
    thread_.join();
  }
  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port()); }

 private:
  // Handles one connection at a time on one thread, so a second client waits until the first has
  // its whole body. Failures go into `ec` and end only the current request.
  void serve() {
    // Built once, since the body doesn't change while the server runs. The length must match the
    // body exactly, as the client uses it to tell when the download is complete.
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: text/csv\r\nConnection: close\r\nContent-Length: " +
                             std::to_string(body_.size()) + "\r\n\r\n";
    while (!stop_) {
      boost::system::error_code ec;
      // Local to the loop, so the connection closes at the end of each pass, as the Connection
      // header announces.
      asio::ip::tcp::socket socket(io_);
      acceptor_.accept(socket, ec);
      // Goes back to the loop condition, which ends the thread once the destructor's wake-up
      // connection has been accepted.
      if (ec || stop_) continue;
      asio::streambuf request;
      // Waits for the blank line that ends the request headers; their content isn't looked at, so
      // any path gets the same answer.
      asio::read_until(socket, request, "\r\n\r\n", ec);
      if (ec) continue;
      // Sends both buffers in one call without first joining them into a new 30 MB string.
      asio::write(socket, std::array{asio::buffer(head), asio::buffer(body_)}, ec);
    }
  }

  const std::string& body_;
  // Must be declared before the acceptor, which is constructed from it.
  asio::io_context io_;
  asio::ip::tcp::acceptor acceptor_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

void run_download(benchmark::State& state, bool with_cache) {
  const std::string csv = make_master(200'000);
  // Declared after `csv`, so it is destroyed first and its thread has ended before the text goes
  // away.
  LoopbackServer server(csv);
  auto runtime = tarvine::Runtime::create(2, 2);
  if (!runtime) {
    state.SkipWithError(runtime.error().c_str());
    return;
  }
  const auto folder = std::filesystem::temp_directory_path() / "tarvine-frame-bench";
  tarvine::DispatchSettings settings;
  // Points the download at the local server in place of the default host.
  settings.endpoints.dhan_scrip_master_host = server.base_url();
  if (with_cache) settings.data_folder = folder;
  tarvine::BrokerCredentials credentials;
  std::size_t rows = 0;
  for (auto _ : state) {
    // run_sync blocks this thread until the download has finished, so a pass covers the whole
    // path.
    auto result = tarvine::run_sync(tarvine::download_scrip_master(**runtime, settings, credentials, 0));
    if (!result) {
      state.SkipWithError(result.error().c_str());
      // Breaks out instead of returning, so the runtime is still stopped and the folder removed
      // after a failure.
      break;
    }
    rows = result->size();
    benchmark::DoNotOptimize(result);
  }
  (*runtime)->stop();
  std::error_code ec;
  // Comes after the runtime has stopped, so its work is over before the files go. The error_code
  // form doesn't throw, and a folder that was never created is no error.
  std::filesystem::remove_all(folder, ec);
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["rows"] = static_cast<double>(rows);
  state.counters["csv_MB"] = static_cast<double>(csv.size()) / 1e6;
  state.counters["peak_rss_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// Fetch, parse and normalise (peak RSS includes the server's copy of the CSV).
void BM_FrameDhanDownload(benchmark::State& state) { run_download(state, false); }
// Measures wall time, because the benchmark thread mostly waits while the runtime and server
// threads work, and its own CPU time would leave that out.
BENCHMARK(BM_FrameDhanDownload)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same and the cache write (compact JSON, temporary file, rename).
void BM_FrameDhanDownloadAndCache(benchmark::State& state) { run_download(state, true); }
BENCHMARK(BM_FrameDhanDownloadAndCache)->Unit(benchmark::kMillisecond)->UseRealTime();

// What the download does with the body once it has it.
void BM_FrameDhanMasterRows(benchmark::State& state) {
  const std::string csv = make_master(200'000);
  for (auto _ : state) {
    auto rows = tarvine::dhan_master_rows(csv, 0);
    benchmark::DoNotOptimize(rows);
  }
}
BENCHMARK(BM_FrameDhanMasterRows)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
