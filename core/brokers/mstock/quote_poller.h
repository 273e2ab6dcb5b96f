#pragma once
// mStock's live prices: a REST quote request in "LTP" mode every cycle, one
// second apart, until the stop flag is raised. The request, the sleep and
// the clock come in through MstockPollerIo, so the cycle logic runs in tests
// without a network or real pauses.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "core/base/result.h"
#include "core/brokers/mstock/endpoints.h"
#include "core/config/records.h"
#include "core/market/live_tick.h"
#include "core/market/stream_status.h"
#include "core/net/http_client.h"
#include "core/runtime/channel.h"
#include "core/runtime/stop_flag.h"

namespace tarvine {

struct MstockPollerIo {
  std::string api_base = MstockEndpoints{}.api_base;
  // One request; a transport failure is an error, any HTTP status a response.
  std::function<boost::asio::awaitable<Result<HttpResponse>>(HttpRequest)> send;
  std::function<boost::asio::awaitable<void>(std::chrono::seconds)> sleep;
  std::function<std::int64_t()> now;  // Unix seconds of a reply's receipt
};

// Sends Connected once, then polls; failed or unreadable replies are passed
// over in silence. Ends with Offline when it finds the stop flag raised
// before a request; never gives up otherwise.
boost::asio::awaitable<void> run_mstock_quote_poller_with(MstockPollerIo io,
                                                          BrokerCredentials credentials,
                                                          std::vector<WatchlistSymbol> rows,
                                                          StopFlag stop, Sender<LiveTick> ticks,
                                                          Sender<StreamStatus> statuses,
                                                          Sender<std::string> log);

// The poller's "dead connection" is a request that never answers: the
// client's total time-out (10 s) ends it as a failed request, and polling
// goes on after the usual pause.
inline constexpr std::chrono::seconds kMstockQuoteTimeout{10};

// An HTTP client with the quote time-out (the default client when that
// cannot be built) on a thread of its own, a steady-timer sleep, the system clock.
MstockPollerIo mstock_poller_io(const MstockEndpoints& endpoints,
                                std::chrono::seconds quote_timeout = kMstockQuoteTimeout);

boost::asio::awaitable<void> run_mstock_quote_poller(BrokerCredentials credentials,
                                                     std::vector<WatchlistSymbol> rows,
                                                     StopFlag stop, Sender<LiveTick> ticks,
                                                     Sender<StreamStatus> statuses,
                                                     Sender<std::string> log,
                                                     MstockEndpoints endpoints = {});

}  // namespace tarvine
