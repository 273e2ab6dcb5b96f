#include <chrono>
#include <string>
#include <thread>

#include "plugin/line_reader.h"
#include "plugin/platform.h"
#include "plugin/plugin_state.h"
#include "plugin/tcp_socket.h"
#include "plugin/text_check.h"

namespace tarvine::plugin {
namespace {

constexpr int kConnectTimeoutMs = 2000;
constexpr auto kRetryPause = std::chrono::seconds(2);
// The stream has no read time-out; waits are only cut into slices so that a
// Release is noticed promptly.
constexpr int kSliceMs = 200;

void listener_entry(void* arg) { stream_listener(*static_cast<PluginState*>(arg)); }

// The one place a listener decides to end, under the lock Init takes.
bool keep_listening(PluginState& state) {
  std::lock_guard lock(state.lifecycle);
  if (state.running.load()) return true;
  state.listener_alive = false;
  return false;
}

// Under the lock so that a Release in between is never overwritten; also
// restores the flag after a Release and Init that came too fast to notice.
bool mark_connected(PluginState& state) {
  if (state.connected.load()) return state.running.load();
  std::lock_guard lock(state.lifecycle);
  if (!state.running.load()) return false;
  state.connected.store(true);
  return true;
}

void serve_connection(PluginState& state, TcpSocket& socket) {
  LineReader reader(socket);
  std::string line;
  while (mark_connected(state)) {
    const auto status = reader.read_line(line, kSliceMs);
    if (status == LineStatus::timed_out) continue;
    if (status != LineStatus::line || !is_valid_utf8(line)) return;
    if (line.size() < 5 || line.compare(0, 5, "TICK ") != 0) continue;
    if (void* window = state.host_window.load()) post_streaming_update(window);
  }
}

void pause_between_attempts(PluginState& state) {
  const auto until = std::chrono::steady_clock::now() + kRetryPause;
  while (state.running.load() && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(kSliceMs / 2));
  }
}

}  // namespace

void start_listener(PluginState& state) {
  std::lock_guard lock(state.lifecycle);
  if (state.running.exchange(true)) return;
  if (state.listener_alive) return;  // still winding down: it sees `running` and stays
  state.listener_alive = start_detached_thread(&listener_entry, &state);
  // Without a thread there is nothing to stop; let a later Init try again.
  if (!state.listener_alive) state.running.store(false);
}

void stop_listener(PluginState& state) {
  std::lock_guard lock(state.lifecycle);
  state.running.exchange(false);
  state.connected.store(false);
}

void stream_listener(PluginState& state) {
  while (keep_listening(state)) {
    auto socket = TcpSocket::connect_loopback(feeder_port(), kConnectTimeoutMs,
                                              [&state] { return state.running.load(); });
    if (socket) {
      socket->set_no_delay();
      if (socket->send_all("STREAM\n")) serve_connection(state, *socket);
    }
    socket.reset();
    state.connected.store(false);
    pause_between_attempts(state);
  }
}

}  // namespace tarvine::plugin
