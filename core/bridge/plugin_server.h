#pragma once
// The loopback TCP server the AmiBroker data plugin talks to: bar requests
// answered from the bar store, and push connections that announce every
// ticker with new data.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "core/bridge/bar_store.h"
#include "core/runtime/broadcast.h"
#include "core/runtime/channel.h"

namespace tarvine {

inline constexpr std::uint16_t kDefaultIpcPort = 19527;

struct IpcServerOptions {
  // Called once listening, with the port actually bound (tests bind port 0).
  std::function<void(std::uint16_t)> on_listening;
  std::chrono::milliseconds bind_retry{2000};
};

// Listens on 127.0.0.1:port (binding retried until it succeeds) and serves
// every accepted connection as a task of its own; never returns on its own.
boost::asio::awaitable<void> run_ipc_server(std::uint16_t port, Sender<std::string> log,
                                            std::shared_ptr<BarStore> store,
                                            BroadcastSender<std::string> symbol_updates,
                                            IpcServerOptions options = {});

// Serves one plugin connection until it ends: requests, then optionally push
// mode. `updates` was subscribed when the connection was accepted.
boost::asio::awaitable<void> handle_plugin_connection(boost::asio::ip::tcp::socket socket,
                                                      std::shared_ptr<BarStore> store,
                                                      BroadcastReceiver<std::string> updates);

}  // namespace tarvine
