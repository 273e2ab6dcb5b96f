#pragma once
// What the plugin needs from the operating system beyond sockets. The Windows
// build uses the real facilities; the Linux test build uses hooks of its host.

#include <cstdint>

namespace tarvine::plugin {

inline constexpr std::uint16_t kFeederPort = 19527;

// 19527. Only the Linux test build (TARVINE_PLUGIN_TEST_PORT) lets the host's
// environment choose another port, so parallel tests do not collide.
std::uint16_t feeder_port();

// Posts the streaming-update message (both parameters 0) to the host window.
void post_streaming_update(void* window);

// Starts the installed feeder by its absolute path when it is there; silent
// on every failure.
void start_feeder();

// Runs `entry(arg)` on a new detached thread that keeps the plugin's code
// loaded until it returns. False when no thread could be started.
bool start_detached_thread(void (*entry)(void*), void* arg);

}  // namespace tarvine::plugin
