#include "core/bridge/tick_router.h"

#include <utility>

namespace tarvine {

boost::asio::awaitable<void> tick_router_loop(Receiver<LiveTick> ticks,
                                              std::shared_ptr<BarStore> store,
                                              BroadcastSender<std::string> symbol_updates,
                                              std::function<void()> request_repaint) {
  for (;;) {
    std::optional<LiveTick> tick = co_await ticks.recv();
    if (!tick) co_return;
    std::string ticker = tick->symbol;
    // The store first: a plugin answering the announcement must see the bar.
    store->apply_tick(std::move(*tick));
    symbol_updates.send(std::move(ticker));
    if (request_repaint) request_repaint();
  }
}

}  // namespace tarvine
