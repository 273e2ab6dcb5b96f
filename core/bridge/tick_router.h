#pragma once
// The one writer of ticks into the bar store: applies every tick in channel
// order, then announces its ticker to plugin connections and asks the window
// to repaint.

#include <functional>
#include <memory>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "core/bridge/bar_store.h"
#include "core/market/live_tick.h"
#include "core/runtime/broadcast.h"
#include "core/runtime/channel.h"

namespace tarvine {

// Capacity of the `symbol_updates` broadcast; a plugin connection further
// behind than this is closed.
inline constexpr std::size_t kSymbolUpdatesCapacity = 2048;

// Ends when every tick sender is gone. `request_repaint` may be empty.
boost::asio::awaitable<void> tick_router_loop(Receiver<LiveTick> ticks,
                                              std::shared_ptr<BarStore> store,
                                              BroadcastSender<std::string> symbol_updates,
                                              std::function<void()> request_repaint);

}  // namespace tarvine
