#pragma once
// The loopback listener that receives the browser's redirect after the
// broker's login page. It listens on 127.0.0.1 only and serves one
// connection at a time until a request ends the login or the deadline passes.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "core/base/result.h"
#include "core/brokers/oauth/callback_rules.h"

namespace tarvine {

inline constexpr std::string_view kOAuthTimeoutText = "OAuth login timed out after 180 seconds.";

// What to write back for one callback request, and whether the login ends
// (with the token or an error) or goes on listening.
struct CallbackAnswer {
  std::string page;
  std::optional<Result<std::string>> outcome;
};

using CallbackHandler =
    std::function<boost::asio::awaitable<CallbackAnswer>(const CallbackParams& params)>;

class CallbackListener {
 public:
  // Binds 127.0.0.1:`port` (0 picks a free port, for tests).
  static Result<CallbackListener> bind(const boost::asio::any_io_executor& executor,
                                       std::uint16_t port);

  std::uint16_t port() const { return port_; }

  // Accepts, reads and answers requests until `handler` gives an outcome or
  // `deadline` passes; a request whose target is no path here gets 400 and
  // the wait goes on. Every wait (accept and read) is bounded by the time
  // left, so a silent local connection cannot hold the login past it; a
  // read is also cut at `read_limit`, so an idle connection a browser opened
  // ahead of time does not keep the real request waiting in the queue.
  boost::asio::awaitable<Result<std::string>> serve(std::chrono::steady_clock::time_point deadline,
                                                    std::chrono::milliseconds read_limit,
                                                    const CallbackHandler& handler);

 private:
  CallbackListener(boost::asio::ip::tcp::acceptor acceptor, std::uint16_t port)
      : acceptor_(std::move(acceptor)), port_(port) {}

  boost::asio::ip::tcp::acceptor acceptor_;
  std::uint16_t port_;
};

}  // namespace tarvine
