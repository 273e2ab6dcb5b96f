// g++ 12 misreads the destruction of values held in coroutine frames as a free of a
// non-heap pointer (a known false positive).
#pragma GCC diagnostic ignored "-Wfree-nonheap-object"
#include "core/brokers/mod/historical.h"

#include <fmt/format.h>

#include "core/brokers/aliceblue/chart_history.h"
#include "core/brokers/aliceblue/endpoints.h"
#include "core/brokers/dhan/historical.h"
#include "core/brokers/fyers/endpoints.h"
#include "core/brokers/fyers/history.h"
#include "core/brokers/kotak/kotak_history.h"
#include "core/brokers/mod/broker_http_client.h"
#include "core/brokers/upstox/candles.h"
#include "core/brokers/upstox/endpoints.h"
#include "core/brokers/zerodha/kite_rest.h"
#include "core/brokers/dhan/historical_requests.h"
#include "core/brokers/dhan/instrument.h"
#include "core/brokers/mod/broker_display_name.h"
#include "core/brokers/mod/history_intervals.h"
#include "core/net/http_client.h"

namespace tarvine {
namespace {

// Runs the whole Dhan download as one blocking job, away from the coroutine. The job captures its
// arguments by reference, so they must live until it ends; fetch_historical_candles keeps them in
// its own frame while it awaits. The time is captured by value, so the span check and the fetch
// work from the same moment.
boost::asio::awaitable<Result<std::vector<Bar>>> fetch_dhan(Runtime& runtime,
                                                           const DispatchSettings& settings,
                                                           const BrokerCredentials& credentials,
                                                           const WatchlistSymbol& row,
                                                           const std::string& interval,
                                                           std::uint32_t days) {
  auto job = [&, now = settings.now()]() -> Result<std::vector<Bar>> {
    // An unresolvable row fails before any client exists.
    if (!resolve_dhan_instrument(row.broker_token, row.amibroker_symbol)) {
      // The plan is made only for its error text. This relies on the plan failing for every row
      // that the resolver above rejects.
      return plan_dhan_historical(row, interval, days, now).take_error();
    }
    // Only the error matters here and the span itself is dropped. A day count that yields no span
    // is thus refused before a client is created.
    if (auto span = history_span(BrokerType::dhan, now, days); !span) return std::move(span).take_error();
    HttpClientOptions options;
    options.timeout_secs = 30;
    options.extra_ca_file = settings.extra_ca_file;
    auto client = HttpClient::create(std::move(options));
    if (!client) return std::move(client).take_error();
    // The client is a local of the job and is passed by reference, so the fetch has to finish
    // before the job returns.
    return dhan_fetch_historical_with(*client, settings.endpoints.dhan_rest_base, credentials, row, interval,
                                      days, now);
  };
  co_return co_await runtime.run_blocking(std::move(job));
}

}  // namespace

std::string history_unsupported_error(BrokerType broker) {
  return fmt::format("{} historical backfill is not supported in this build yet",
                     broker_display_name(broker));
}

// Picks the broker's own history fetch and hands it the current time. The parameters are taken by
// value so that the coroutine frame owns them across each suspension. Each branch returns, so
// moving the credentials or the row in one case cannot affect another.
boost::asio::awaitable<Result<std::vector<Bar>>> fetch_historical_candles(
    Runtime& runtime, DispatchSettings settings, BrokerCredentials credentials,
    WatchlistSymbol row, std::string interval, std::uint32_t days) {
  switch (credentials.broker_type) {
    case BrokerType::dhan:
      // Arguments are passed on by reference and not moved, since the Dhan job reads them from
      // this frame.
      co_return co_await fetch_dhan(runtime, settings, credentials, row, interval, days);
    case BrokerType::fyers:
      co_return co_await fyers_fetch_historical(runtime, fyers_endpoints(settings.endpoints, settings.extra_ca_file),
                                                std::move(credentials), std::move(row), std::move(interval),
                                                days, settings.now());
    case BrokerType::upstox:
      co_return co_await fetch_upstox_candles(runtime, upstox_endpoints(settings.endpoints, settings.extra_ca_file),
                                              std::move(credentials), std::move(row), std::move(interval),
                                              days, settings.now());
    case BrokerType::aliceblue:
      // This fetch takes its time in milliseconds while settings.now() counts seconds: 1700000000
      // becomes 1700000000000.
      co_return co_await aliceblue_fetch_historical(
          runtime, aliceblue_endpoints(settings.endpoints, settings.extra_ca_file), std::move(credentials),
          std::move(row), std::move(interval), days, settings.now() * 1000);
    case BrokerType::kotak: {
      // Only the extra CA file is carried over from the settings; the other network options keep
      // their defaults.
      KotakNetOptions net;
      net.extra_ca_file = settings.extra_ca_file;
      co_return co_await fetch_kotak_history(runtime, std::move(credentials), std::move(row),
                                             std::move(interval), days, settings.now(), std::move(net));
    }
    // Refused at once with a fixed text, before any client or request exists.
    case BrokerType::mstock: co_return fail(std::string(kMstockHistoryRefusal));
    case BrokerType::zerodha: {
      // The factory captures a copy of the credentials, because the originals are moved into the
      // fetch below while the factory may still be called. It builds a client for whatever
      // time-out it is given, using the user's proxy when one is set.
      auto make_client = [credentials](int timeout_secs) {
        return build_broker_http_client(credentials, timeout_secs);
      };
      KiteRestIo io = kite_rest_io(settings.endpoints.kite_api_base, std::move(make_client));
      // An empty clock must not be copied over, since calling an empty std::function throws; in
      // that case the clock set up by kite_rest_io stays.
      if (settings.clock) io.now = settings.clock;
      co_return co_await kite_fetch_historical(runtime, std::move(io), std::move(credentials), std::move(row),
                                               std::move(interval), days);
    }
  }
  // Reached only by a broker_type without a case above. The credentials are still intact here
  // because the moves happen only in branches that return.
  co_return fail(history_unsupported_error(credentials.broker_type));
}

}  // namespace tarvine
