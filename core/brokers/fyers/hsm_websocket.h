#pragma once
// The FYERS HSM stream over the WebSocket and HTTP clients of core/net.

#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "core/brokers/fyers/endpoints.h"
#include "core/brokers/fyers/hsm_stream.h"

namespace tarvine {

// TLS WebSocket without proxy or extra headers; the symbol-token request on
// a thread of its own with a 15-second client without proxy; a steady-timer
// sleep; the system clock.
FyersHsmIo fyers_hsm_io(const FyersEndpoints& endpoints);

// The live-feed task of FYERS (see run_fyers_hsm_stream_with).
boost::asio::awaitable<void> run_fyers_hsm_stream(BrokerCredentials credentials,
                                                  std::vector<WatchlistSymbol> watchlist,
                                                  StopFlag stop, Sender<LiveTick> ticks,
                                                  Sender<StreamStatus> statuses,
                                                  Sender<std::string> log,
                                                  FyersEndpoints endpoints = {});

}  // namespace tarvine
