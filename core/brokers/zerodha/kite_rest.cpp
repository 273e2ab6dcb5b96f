/*
 * Fetches candle history and the instruments dump over REST as coroutines. Both take their client
 * from KiteRestIo, and history also takes its pause and clock from there. History sends one
 * request after another, one per date window, and gathers the candles in a single map; the dump is
 * one request whose body is parsed on the blocking pool. The first failure ends the call and is
 * returned as its error.
 */
#include "core/brokers/zerodha/kite_rest.h"

#include <map>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

#include "core/base/http_status.h"
#include "core/base/ist.h"
#include "core/base/text.h"
#include "core/brokers/zerodha/kite_history.h"
#include "core/brokers/zerodha/kite_instruments.h"
#include "core/brokers/zerodha/kite_tokens.h"
#include "core/symbols/normalize.h"

namespace tarvine {

KiteRestIo kite_rest_io(std::string api_base,
                        std::function<Result<HttpClient>(int timeout_secs)> make_client) {
  KiteRestIo io;
  io.api_base = std::move(api_base);
  io.make_client = std::move(make_client);
  // as_tuple returns the timer's error code as a value, so an aborted wait just ends the pause
  // instead of throwing it.
  io.sleep = [](std::chrono::milliseconds pause) -> boost::asio::awaitable<void> {
    boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, pause);
    (void)co_await timer.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
  };
  io.now = [] { return ist::now_unix_secs(); };
  return io;
}

boost::asio::awaitable<Result<std::vector<Bar>>> kite_fetch_historical(
    Runtime& runtime, KiteRestIo io, BrokerCredentials credentials, WatchlistSymbol row,
    std::string interval, std::uint32_t days) {
  const std::string api_key = trim(credentials.api_key);
  const std::string access_token = trim(credentials.access_token);
  if (api_key.empty() || access_token.empty()) {
    co_return fail("Zerodha API Key and Access Token are required for backfill");
  }
  const auto token = kite_row_token(row);
  if (!token) {
    co_return fail(fmt::format("Cannot resolve Zerodha instrument_token for {}", row.amibroker_symbol));
  }
  const KiteInterval kite = kite_interval(interval);
  auto client = io.make_client(kKiteHistoryTimeoutSecs);
  if (!client) co_return std::move(client).take_error();

  // The date is read once, so the windows stay consistent even if midnight passes during the
  // pauses.
  const ist::CivilDate today = ist::date_of(io.now());
  // Shared by the windows: the Unix-second key merges candles that occur twice, and the map's
  // order makes the final list ascending without a sort.
  std::map<std::int64_t, Bar> bars;
  bool first = true;
  for (const KiteWindow& window : kite_history_windows(today, days, kite.window_days)) {
    // The pause comes only between requests: three windows cost two pauses, 700 ms in all, and a
    // single window costs none.
    if (!first) co_await io.sleep(kKiteWindowPause);
    first = false;
    auto reply = co_await client->send(
        runtime, kite_history_request(io.api_base, *token, kite.name, window, api_key, access_token));
    if (!reply) co_return std::move(reply).take_error();
    if (auto read = read_kite_candles(reply->status, reply->body, bars); !read) {
      co_return std::move(read).take_error();
    }
  }
  std::vector<Bar> out;
  out.reserve(bars.size());
  for (auto& [secs, bar] : bars) out.push_back(bar);
  co_return out;
}

boost::asio::awaitable<Result<std::vector<InstrumentRecord>>> kite_download_instruments(
    Runtime& runtime, KiteRestIo io, BrokerCredentials credentials, std::size_t max_rows) {
  auto client = io.make_client(kKiteInstrumentsTimeoutSecs);
  if (!client) co_return std::move(client).take_error();
  auto reply = co_await client->send(
      runtime, HttpRequest::get(io.api_base + "/instruments",
                                kite_headers(credentials.api_key, credentials.access_token)));
  if (!reply) co_return std::move(reply).take_error();
  if (!reply->is_success()) {
    co_return fail(fmt::format("Zerodha instruments fetch failed ({})", http_status_text(reply->status)));
  }
  // The dump is several megabytes: parse it off the io threads.
  auto job = [body = std::move(reply->body), max_rows] {
    auto rows = parse_kite_instruments_csv(body, max_rows);
    for (auto& row : rows) normalize_instrument_record(row);
    return rows;
  };
  // The job owns the body and its own copy of max_rows, so it needs nothing from this coroutine's
  // frame while it runs on another thread. Normalising happens there as well.
  auto rows = co_await runtime.run_blocking(std::move(job));
  // The parser reports no errors, so an empty list is the only sign that a successful reply held
  // no usable CSV.
  if (rows.empty()) co_return fail("Zerodha instruments master returned 0 parsed rows");
  co_return rows;
}

}  // namespace tarvine
