#pragma once
// The loopback TCP server the AmiBroker data plugin talks to: bar requests
// answered from the bar store, and push connections that announce every
// ticker with new data.

#include <chrono>
#include <cstddef>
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

// AmiBroker holds a handful of connections at once (the stream listener and
// one per bar request in flight); a few dozen leave ample room while bounding
// what any other local program can take. A connection beyond the cap is
// accepted and closed at once, so its client learns of it without waiting.
inline constexpr std::size_t kMaxPluginConnections = 32;

// A connection in request mode that goes this long without a complete
// request line is closed; push-mode connections are never idle-closed.
inline constexpr std::chrono::seconds kRequestIdleLimit{30};

struct IdleLimit {
  std::chrono::steady_clock::duration limit = kRequestIdleLimit;
  // How often a waiting connection looks at its idle time.
  std::chrono::steady_clock::duration check = std::chrono::seconds(1);
  // The clock idle time is read from; empty means the steady clock. Tests
  // move a clock of their own so that they never wait the real limit.
  std::function<std::chrono::steady_clock::time_point()> now;
};

struct IpcServerOptions {
  // Called once listening, with the port actually bound (tests bind port 0).
  std::function<void(std::uint16_t)> on_listening;
  std::chrono::milliseconds bind_retry{2000};
  std::size_t max_connections = kMaxPluginConnections;
  IdleLimit idle;
};

// Listens on 127.0.0.1:port (binding retried until it succeeds) and serves
// every accepted connection as a task of its own; never returns on its own.
boost::asio::awaitable<void> run_ipc_server(std::uint16_t port, Sender<std::string> log,
                                            std::shared_ptr<BarStore> store,
                                            BroadcastSender<std::string> symbol_updates,
                                            IpcServerOptions options = {});

// Serves one plugin connection until it ends: requests, then optionally push
// mode. `updates` was subscribed when the connection was accepted. In request
// mode the connection is closed once `idle` says it waited too long for a line.
boost::asio::awaitable<void> handle_plugin_connection(boost::asio::ip::tcp::socket socket,
                                                      std::shared_ptr<BarStore> store,
                                                      BroadcastReceiver<std::string> updates,
                                                      IdleLimit idle = {});

}  // namespace tarvine
