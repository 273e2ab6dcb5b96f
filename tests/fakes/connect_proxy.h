#pragma once
// Fake HTTP CONNECT proxy on 127.0.0.1 (port 0). It records every CONNECT
// request, may insist on a Proxy-Authorization value or refuse with a set
// status, and pipes bytes between the client and the target. Targets are
// only ever reached on 127.0.0.1: either the requested port (host must be
// 127.0.0.1 or localhost) or, after route_all_to(), one fixed local port
// whatever host was asked for.

#include "core/base/result.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tarvine::fakes {

struct ConnectRecord {
  std::string target;  // "host:port" from the request line
  std::vector<std::pair<std::string, std::string>> headers;
  int status = 0;      // what the proxy answered
};

class ConnectProxy {
 public:
  static Result<std::unique_ptr<ConnectProxy>> start();
  ~ConnectProxy();
  ConnectProxy(const ConnectProxy&) = delete;
  ConnectProxy& operator=(const ConnectProxy&) = delete;

  int port() const;
  std::string url() const;  // "http://127.0.0.1:PORT"

  // Answer 407 unless the request carries exactly this Proxy-Authorization.
  void require_authorization(std::string value);
  // Answer every CONNECT with this status (0: tunnel again).
  void refuse_with(int status);
  // Tunnel every CONNECT to 127.0.0.1:port.
  void route_all_to(int port);

  std::vector<ConnectRecord> requests() const;
  void stop();

  struct State;

 private:
  explicit ConnectProxy(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace tarvine::fakes
