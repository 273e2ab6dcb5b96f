#pragma once
// Fake WebSocket server (plain or TLS) on 127.0.0.1, port 0. Every accepted
// connection runs the same script of actions (send frames, ping, wait for
// the client's frames, close, drop) and records what the client sent.
// Beast lives only in fake_ws_server.cpp.

#include "core/base/result.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tarvine::fakes {

class TestCa;

struct WsAction {
  enum class Kind { SendText, SendBinary, Ping, Close, AwaitFrames, Pause, Drop, Silence, AwaitPings };
  Kind kind = Kind::Pause;
  std::string data;                          // payload / close reason
  std::size_t count = 0;                     // AwaitFrames/AwaitPings: until this many
  int close_code = 1000;
  std::chrono::milliseconds pause{0};

  static WsAction text(std::string s) { return {Kind::SendText, std::move(s)}; }
  static WsAction binary(std::string s) { return {Kind::SendBinary, std::move(s)}; }
  static WsAction ping(std::string s = {}) { return {Kind::Ping, std::move(s)}; }
  static WsAction close(int code = 1000, std::string reason = {}) {
    return {Kind::Close, std::move(reason), 0, code};
  }
  static WsAction await_frames(std::size_t n) { return {Kind::AwaitFrames, {}, n}; }
  // Until the client has pinged n times: a test of keep-alive pings that
  // does not depend on how fast the machine is.
  static WsAction await_pings(std::size_t n) { return {Kind::AwaitPings, {}, n}; }
  static WsAction wait(std::chrono::milliseconds ms) { return {Kind::Pause, {}, 0, 1000, ms}; }
  static WsAction drop() { return {Kind::Drop, {}}; }
  // A dead peer behind a live TCP connection: from here on the server sends
  // nothing, reads no frame and answers no ping, until the client drops the
  // connection. A script holding it never reads frames at all (what the
  // client sends is only counted in `ignored_bytes`), so it may not await
  // frames; it may send before it falls silent.
  static WsAction silence() { return {Kind::Silence, {}}; }
};

struct WsFrame {
  bool text = false;
  std::string data;
};

struct WsConnectionRecord {
  std::string target;                                        // of the upgrade request
  std::vector<std::pair<std::string, std::string>> headers;  // of the upgrade request
  std::vector<WsFrame> frames;                               // text/binary from the client
  std::size_t pings = 0;                                     // pings from the client
  std::size_t pongs = 0;                                     // pongs from the client
  bool client_closed = false;
  int client_close_code = 0;
  bool ended = false;                                        // connection gone
  std::size_t ignored_bytes = 0;                             // read unparsed by a silent script

  std::string header(const std::string& name) const;
};

class FakeWsServer {
 public:
  static Result<std::unique_ptr<FakeWsServer>> start();
  static Result<std::unique_ptr<FakeWsServer>> start_tls(const TestCa& ca);
  ~FakeWsServer();
  FakeWsServer(const FakeWsServer&) = delete;
  FakeWsServer& operator=(const FakeWsServer&) = delete;

  int port() const;
  // "ws://127.0.0.1:PORT/target" (wss:// for TLS).
  std::string url(const std::string& target = "/") const;

  // The same script for every connection.
  void script(std::vector<WsAction> actions);
  // The n-th connection runs the n-th script; later ones repeat the last
  // (reconnect tests: drop the first connection, serve the second).
  void script_each(std::vector<std::vector<WsAction>> per_connection);
  // Answer upgrades with this HTTP status instead (0: accept again).
  void reject_with(int http_status);

  std::vector<WsConnectionRecord> connections() const;
  // Waits until `done(connections())` holds or `limit` passes; false on the latter.
  bool wait_until(const std::function<bool(const std::vector<WsConnectionRecord>&)>& done,
                  std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

  void stop();

  struct State;

 private:
  explicit FakeWsServer(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace tarvine::fakes
