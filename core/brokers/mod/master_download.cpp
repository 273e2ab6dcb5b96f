// g++ 12 misreads the destruction of values held in coroutine frames as a free of a
// non-heap pointer (a known false positive).
#pragma GCC diagnostic ignored "-Wfree-nonheap-object"
#include "core/brokers/mod/master_download.h"

#include <fmt/format.h>

#include "core/base/http_status.h"
#include "core/brokers/aliceblue/contract_download.h"
#include "core/brokers/dhan/scrip_master_csv.h"
#include "core/brokers/fyers/symbol_master_download.h"
#include "core/brokers/kotak/kotak_master_download.h"
#include "core/brokers/mstock/scrip_master_download.h"
#include "core/brokers/mod/broker_http_client.h"
#include "core/brokers/upstox/scrip_master_download.h"
#include "core/brokers/zerodha/kite_rest.h"
#include "core/brokers/mod/broker_display_name.h"
#include "core/brokers/mod/master_rules.h"
#include "core/net/http_client.h"
#include "core/symbols/master_cache.h"
#include "core/symbols/normalize.h"

namespace tarvine {
namespace {

using Rows = std::vector<InstrumentRecord>;

// A broker branch's list, and whether it is the whole master (not cut short
// by a row limit or a missing file), which alone may be cached.
struct BranchRows {
  Rows rows;
  bool complete = true;
};

Result<HttpClient> master_client(const DispatchSettings& settings, BrokerType broker,
                                 std::string_view user_agent) {
  HttpClientOptions options;
  // A timeout in the settings wins over the broker's own default, for whichever broker is asked.
  options.timeout_secs = settings.master_timeout_secs.value_or(master_timeout_secs(broker));
  options.extra_ca_file = settings.extra_ca_file;
  options.user_agent = std::string(user_agent);
  return HttpClient::create(std::move(options));
}

boost::asio::awaitable<Result<BranchRows>> download_dhan(Runtime& runtime,
                                                         const DispatchSettings& settings,
                                                         std::size_t max_rows) {
  auto client = master_client(settings, BrokerType::dhan, kMasterUserAgent);
  if (!client) co_return std::move(client).take_error();
  auto reply = co_await client->send(runtime, HttpRequest::get(dhan_master_url(settings.endpoints)));
  if (!reply) co_return std::move(reply).take_error();
  // A failed transfer was returned above as an error; a reply with an error status still arrives
  // as a reply and needs its own test, or the error page would be parsed as CSV.
  if (!reply->is_success()) {
    co_return fail(fmt::format("Dhan Scrip Master HTTP error: {}", http_status_text(reply->status)));
  }
  // The ~30 MB body moves into the job and is parsed in place; only the rows come back.
  auto job = [body = std::move(reply->body), max_rows]() -> Result<BranchRows> {
    // The parser gets a view, which stays valid because the job itself owns `body` for as long as
    // it runs.
    auto rows = dhan_master_rows(body, max_rows);
    if (!rows) return std::move(rows).take_error();
    // Any non-zero limit counts as incomplete, even when it cut nothing: with max_rows 500 and a
    // file of 300 rows, `complete` is false and the list is not cached.
    return BranchRows{std::move(rows).value(), max_rows == 0};
  };
  co_return co_await runtime.run_blocking(std::move(job));
}

boost::asio::awaitable<Result<BranchRows>> download_fyers(Runtime& runtime,
                                                          const DispatchSettings& settings,
                                                          std::size_t max_rows) {
  auto client = master_client(settings, BrokerType::fyers, kMasterUserAgent);
  if (!client) co_return std::move(client).take_error();
  // The download itself runs inside the job as a plain call, not a co_await. `client` is captured
  // by reference, which holds because it lives in this coroutine's frame and the frame waits for
  // the job to finish.
  auto job = [&client, base = settings.endpoints.fyers_symbol_master_host, max_rows]() -> Result<BranchRows> {
    auto rows = download_fyers_symbol_master_with(*client, base, max_rows);
    if (!rows) return std::move(rows).take_error();
    // Completeness comes from the downloader here and is not derived from max_rows, so an
    // unlimited download can still be marked incomplete.
    return BranchRows{std::move(rows->rows), rows->complete};
  };
  co_return co_await runtime.run_blocking(std::move(job));
}

boost::asio::awaitable<Result<BranchRows>> download_upstox(Runtime& runtime,
                                                           const DispatchSettings& settings,
                                                           std::size_t max_rows) {
  UpstoxMasterSource source;
  source.assets_host = settings.endpoints.upstox_assets_host;
  source.extra_ca_file = settings.extra_ca_file;
  // This branch passes a source description instead of a client, so the timeout rule of
  // master_client is repeated here.
  source.timeout_secs = settings.master_timeout_secs.value_or(master_timeout_secs(BrokerType::upstox));
  // No normalising pass follows in this function; the flag asks the downloader for it.
  source.normalize_rows = true;
  auto rows = co_await download_upstox_scrip_master(runtime, std::move(source), max_rows, settings.today());
  if (!rows) co_return std::move(rows).take_error();
  co_return BranchRows{std::move(rows).value(), max_rows == 0};
}

boost::asio::awaitable<Result<BranchRows>> download_aliceblue(Runtime& runtime,
                                                              const DispatchSettings& settings,
                                                              std::size_t max_rows) {
  auto contracts = co_await download_aliceblue_contracts(
      runtime, settings.endpoints.aliceblue_contract_master_base, max_rows, settings.extra_ca_file);
  if (!contracts) co_return std::move(contracts).take_error();
  // The downloader's rows are normalised in place. The job returns nothing and works on
  // `contracts` by reference, so the rows may be moved out only after the await below has
  // finished.
  auto job = [&contracts] {
    for (auto& row : contracts->rows) normalize_instrument_record(row);
  };
  co_await runtime.run_blocking(std::move(job));
  co_return BranchRows{std::move(contracts->rows), contracts->complete};
}

boost::asio::awaitable<Result<BranchRows>> download_zerodha(Runtime& runtime,
                                                            const DispatchSettings& settings,
                                                            const BrokerCredentials& credentials,
                                                            std::size_t max_rows) {
  // The credentials are copied into the factory because it is moved into `io` and called from
  // there, with a timeout the caller chooses. The client is thus built from the credentials, not
  // by master_client.
  auto make_client = [credentials](int timeout_secs) {
    return build_broker_http_client(credentials, timeout_secs);
  };
  KiteRestIo io = kite_rest_io(settings.endpoints.kite_api_base, std::move(make_client));
  // An unset clock leaves the one that kite_rest_io put in place.
  if (settings.clock) io.now = settings.clock;
  auto rows = co_await kite_download_instruments(runtime, std::move(io), credentials, max_rows);
  if (!rows) co_return std::move(rows).take_error();
  co_return BranchRows{std::move(rows).value(), max_rows == 0};
}

boost::asio::awaitable<Result<BranchRows>> download_kotak(Runtime& runtime,
                                                          const DispatchSettings& settings,
                                                          std::size_t max_rows) {
  // The files are public: a plain client, not the session's mandatory proxy.
  auto client = master_client(settings, BrokerType::kotak, "");
  if (!client) co_return std::move(client).take_error();
  auto rows = co_await download_kotak_scrip_master(runtime, *client, settings.endpoints.kotak_scrip_master_base,
                                                   settings.today(), max_rows);
  if (!rows) co_return std::move(rows).take_error();
  co_return BranchRows{std::move(rows->rows), rows->complete};
}

boost::asio::awaitable<Result<BranchRows>> download_mstock(Runtime& runtime,
                                                           const DispatchSettings& settings,
                                                           const BrokerCredentials& credentials,
                                                           std::size_t max_rows) {
  auto client = master_client(settings, BrokerType::mstock, "TarvineFeeder");
  if (!client) co_return std::move(client).take_error();
  // `credentials` is captured by reference through two levels: it belongs to the frame of
  // download_scrip_master, which stays suspended until this job is done.
  auto job = [&client, &credentials, base = settings.endpoints.mstock_api_base, max_rows]() -> Result<BranchRows> {
    auto rows = download_mstock_scrip_master_with(*client, base, credentials, max_rows);
    if (!rows) return std::move(rows).take_error();
    return BranchRows{std::move(rows).value(), max_rows == 0};
  };
  co_return co_await runtime.run_blocking(std::move(job));
}

boost::asio::awaitable<Result<BranchRows>> download_branch(Runtime& runtime,
                                                           const DispatchSettings& settings,
                                                           const BrokerCredentials& credentials,
                                                           std::size_t max_rows) {
  // Only mStock and Zerodha need the credentials for the download; the other branches get by with
  // the settings. A value without a case drops to the unsupported error.
  switch (credentials.broker_type) {
    case BrokerType::dhan: co_return co_await download_dhan(runtime, settings, max_rows);
    case BrokerType::fyers: co_return co_await download_fyers(runtime, settings, max_rows);
    case BrokerType::upstox: co_return co_await download_upstox(runtime, settings, max_rows);
    case BrokerType::aliceblue: co_return co_await download_aliceblue(runtime, settings, max_rows);
    case BrokerType::kotak: co_return co_await download_kotak(runtime, settings, max_rows);
    case BrokerType::mstock: co_return co_await download_mstock(runtime, settings, credentials, max_rows);
    case BrokerType::zerodha:
      co_return co_await download_zerodha(runtime, settings, credentials, max_rows);
  }
  co_return fail(master_unsupported_error(credentials.broker_type));
}

}  // namespace

std::string master_unsupported_error(BrokerType broker) {
  return fmt::format("{} instrument master is not supported in this build yet",
                     broker_display_name(broker));
}

// Parses and normalises in one step without any I/O, so it can run inside the blocking job of
// download_dhan or on CSV text from elsewhere. A parse error is passed on unchanged; max_rows goes
// straight to the parser.
Result<std::vector<InstrumentRecord>> dhan_master_rows(std::string_view csv, std::size_t max_rows) {
  auto rows = parse_dhan_scrip_master_csv(csv, max_rows);
  if (!rows) return rows;
  for (auto& row : *rows) normalize_instrument_record(row);
  return rows;
}

// Runs the broker's branch, rejects an empty list, saves the cache if allowed, then returns the
// rows. Settings and credentials are taken by value because the branches hold references to them
// across every suspension.
boost::asio::awaitable<Result<std::vector<InstrumentRecord>>> download_scrip_master(
    Runtime& runtime, DispatchSettings settings, BrokerCredentials credentials,
    std::size_t max_rows) {
  const BrokerType broker = credentials.broker_type;
  auto branch = co_await download_branch(runtime, settings, credentials, max_rows);
  if (!branch) co_return std::move(branch).take_error();
  // A download can succeed and still yield no rows. Failing here, before the save, keeps an empty
  // list from replacing a good cache and from reaching the caller as a success.
  if (branch->rows.empty()) {
    co_return fail(fmt::format("{} Scrip Master returned 0 instruments", broker_display_name(broker)));
  }
  // Without a data folder nothing is written. Otherwise the row count, the limit and the
  // completeness flag together decide, so a partial list does not pass as the whole master.
  if (settings.data_folder &&
      should_cache_master(broker, branch->rows.size(), max_rows, branch->complete)) {
    // The rows are borrowed, not copied, since a master can be large; the folder is copied into
    // the job.
    auto save = [&rows = branch->rows, broker, folder = *settings.data_folder] {
      // A failed write leaves the old file in place and is not reported.
      (void)save_master_cache(broker, rows, folder);
    };
    // The save is awaited even though its result is dropped: the job still reads branch->rows,
    // which the next statement moves away.
    co_await runtime.run_blocking(std::move(save));
  }
  co_return std::move(branch->rows);
}

// Tries the cache first and downloads when that gives nothing usable. With no data folder set,
// each call downloads.
boost::asio::awaitable<Result<std::vector<InstrumentRecord>>> load_or_download_instruments(
    Runtime& runtime, DispatchSettings settings, BrokerCredentials credentials) {
  const BrokerType broker = credentials.broker_type;
  if (settings.data_folder) {
    // The freshness test and the read share one job, and `today` is fixed when the job is created,
    // before it starts.
    auto load = [broker, folder = *settings.data_folder,
                 today = settings.today()]() -> std::optional<std::vector<InstrumentRecord>> {
      if (!is_master_cache_fresh(broker, today, folder)) return std::nullopt;
      return load_master_cache(broker, folder);
    };
    auto cached = co_await runtime.run_blocking(std::move(load));
    // Two ways lead to the download: no list at all, because the cache was stale or could not be
    // loaded, or a list whose size is_usable_master_cache rejects for this broker.
    if (cached && is_usable_master_cache(broker, cached->size())) co_return std::move(*cached);
  }
  // The limit 0 asks for the whole master, the only kind that may be cached for the next call.
  // Nothing below uses the settings or credentials, so both are moved on.
  co_return co_await download_scrip_master(runtime, std::move(settings), std::move(credentials), 0);
}

}  // namespace tarvine
