// g++ 12 misreads the destruction of values held in coroutine frames as a free of a
// non-heap pointer (a known false positive).
#pragma GCC diagnostic ignored "-Wfree-nonheap-object"
#include "core/brokers/mod/live_stream.h"

#include <fmt/format.h>

#include "core/brokers/aliceblue/endpoints.h"
#include "core/brokers/aliceblue/noren_stream.h"
#include "core/brokers/dhan/feed.h"
#include "core/brokers/fyers/endpoints.h"
#include "core/brokers/fyers/hsm_websocket.h"
#include "core/brokers/kotak/kotak_endpoints.h"
#include "core/brokers/kotak/sfeed_stream.h"
#include "core/brokers/mstock/endpoints.h"
#include "core/brokers/mstock/quote_poller.h"
#include "core/brokers/upstox/endpoints.h"
#include "core/brokers/upstox/feed_websocket.h"
#include "core/brokers/zerodha/endpoints.h"
#include "core/brokers/zerodha/kite_ticker.h"
#include "core/brokers/dhan/feed_websocket.h"
#include "core/brokers/mod/broker_display_name.h"

namespace tarvine {
namespace {

// Each stream's own log prefix.
std::string_view stream_prefix(BrokerType broker) {
  // There is no default case, so a compiler that warns about unhandled enumerators can point here
  // when a broker is added. The return after the switch covers a value outside the list.
  switch (broker) {
    case BrokerType::dhan: return "[DhanHQ] ";
    case BrokerType::fyers: return "[FYERS] ";
    case BrokerType::upstox: return "[Upstox] ";
    case BrokerType::aliceblue: return "[AliceBlue] ";
    case BrokerType::kotak: return "[KotakWS] ";
    case BrokerType::mstock: return "[mStock] ";
    case BrokerType::zerodha: return "[Zerodha] ";
  }
  return "";
}

}  // namespace

std::string live_stream_unsupported_error(BrokerType broker) {
  return fmt::format("{} live stream is not supported in this build yet", broker_display_name(broker));
}

// Picks the broker's stream, builds its endpoint settings and awaits it to the end. All parameters
// are taken by value, so they live in this coroutine's frame while the stream runs. At most one
// case executes, which is why each may move the credentials, rows, stop flag and senders away.
boost::asio::awaitable<void> run_live_stream(DispatchSettings settings,
                                             BrokerCredentials credentials,
                                             std::vector<WatchlistSymbol> rows, StopFlag stop,
                                             Sender<LiveTick> ticks, Sender<StreamStatus> statuses,
                                             Sender<std::string> log) {
  // Copied out before any case moves the credentials; the messages after the switch use this copy.
  const BrokerType broker = credentials.broker_type;
  switch (broker) {
    case BrokerType::dhan: {
      DhanFeedIo io = dhan_feed_io(settings.dhan());
      // Only a clock that is set replaces `now`; otherwise the one from dhan_feed_io stays.
      if (settings.clock) io.now = settings.clock;
      co_await run_dhan_feed_with(std::move(io), std::move(credentials), std::move(rows),
                                  std::move(stop), std::move(ticks), std::move(statuses),
                                  std::move(log));
      co_return;
    }
    case BrokerType::fyers:
      // The endpoints are built in the same argument list as the moves. That is sound because
      // `settings` is only read here and never moved, so the unspecified order of argument
      // evaluation does not matter.
      co_await run_fyers_hsm_stream(std::move(credentials), std::move(rows), std::move(stop), std::move(ticks),
                                    std::move(statuses), std::move(log),
                                    fyers_endpoints(settings.endpoints, settings.extra_ca_file));
      co_return;
    case BrokerType::upstox:
      co_await run_upstox_v3_stream(std::move(credentials), std::move(rows), std::move(stop), std::move(ticks),
                                    std::move(statuses), std::move(log),
                                    upstox_endpoints(settings.endpoints, settings.extra_ca_file));
      co_return;
    case BrokerType::aliceblue:
      co_await run_noren_ws_stream(std::move(credentials), std::move(rows), std::move(stop), std::move(ticks),
                                   std::move(statuses), std::move(log),
                                   aliceblue_endpoints(settings.endpoints, settings.extra_ca_file));
      co_return;
    case BrokerType::zerodha: {
      // Only these three fields are overridden; whatever else KiteEndpoints holds keeps its
      // default.
      KiteEndpoints kite;
      kite.api_base = settings.endpoints.kite_api_base;
      kite.wss_url = settings.endpoints.wss_url;
      kite.extra_ca_file = settings.extra_ca_file;
      co_await run_kite_ticker_stream(std::move(credentials), std::move(rows), std::move(stop), std::move(ticks),
                                      std::move(statuses), std::move(log), std::move(kite));
      // Each case must leave the coroutine itself. Falling out of the switch would send the
      // unsupported error after a stream that had ended normally, through senders already moved
      // from.
      co_return;
    }
    case BrokerType::kotak: {
      KotakEndpoints kotak = kotak_endpoints(settings.endpoints);
      // kotak_endpoints receives only the endpoints, so the extra CA file is added afterwards, in
      // the nested `net` part.
      kotak.net.extra_ca_file = settings.extra_ca_file;
      co_await run_kotak_sfeed_stream(std::move(credentials), std::move(rows), std::move(stop), std::move(ticks),
                                      std::move(statuses), std::move(log), std::move(kotak));
      co_return;
    }
    case BrokerType::mstock: {
      MstockEndpoints mstock;
      mstock.api_base = settings.endpoints.mstock_api_base;
      mstock.extra_ca_file = settings.extra_ca_file;
      // The poller takes the same stop flag and channels as the other streams, so the caller
      // handles mStock no differently.
      co_await run_mstock_quote_poller(std::move(credentials), std::move(rows), std::move(stop), std::move(ticks),
                                       std::move(statuses), std::move(log), std::move(mstock));
      co_return;
    }
  }
  // Reached only for a broker value without a case above, so the senders are still intact. The log
  // line carries the stream prefix and the status the bare reason; for a value stream_prefix does
  // not list either, the two texts are equal.
  const std::string reason = live_stream_unsupported_error(broker);
  log.send(fmt::format("{}{}", stream_prefix(broker), reason));
  statuses.send(StreamStatus::error(reason));
}

}  // namespace tarvine
