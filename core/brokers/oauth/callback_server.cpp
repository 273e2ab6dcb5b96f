/*
 * Runs the loopback side of the login on one coroutine: bind opens the acceptor and notes its
 * port, then serve loops through accept, read, answer and close. A request with usable query
 * parameters goes to the handler, whose answer either ends the loop or sends it round again.
 * Favicon requests, malformed targets and failed reads are dealt with here and do not reach the
 * handler. One timer and one buffer are shared by successive rounds, so connections are handled
 * strictly in turn.
 */
#include "core/brokers/oauth/callback_server.h"
#include "core/base/text.h"

#include <algorithm>
#include <array>
#include <fmt/format.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "core/brokers/oauth/callback_page.h"

namespace tarvine {
namespace asio = boost::asio;
using asio::ip::tcp;
using namespace asio::experimental::awaitable_operators;

namespace {

// A request is taken from a single read, so this is also the most of it that gets parsed.
constexpr std::size_t kRequestBufferSize = 8192;
// A page is a few kilobytes to a local browser; this only guards against a
// peer that never reads.
constexpr auto kWriteLimit = std::chrono::seconds(10);

// Errors come back as values instead of exceptions. This matters for the || races below: a
// throwing operand does not win such a race, so without the tuple a failed read would go on
// waiting for the timer.
constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);

// The page is not copied, so the caller must keep its text alive until this returns.
asio::awaitable<void> write_page(tcp::socket& socket, std::string_view page) {
  asio::steady_timer limit(socket.get_executor());
  limit.expires_after(kWriteLimit);
  // A failed or stuck write never fails the login.
  co_await (asio::async_write(socket, asio::buffer(page.data(), page.size()), use_tuple) ||
            limit.async_wait(use_tuple));
}

// The error_code overloads do not throw, so a peer that has already gone cannot break the serve
// loop.
void close_quietly(tcp::socket& socket) {
  boost::system::error_code ignored;
  socket.shutdown(tcp::socket::shutdown_both, ignored);
  socket.close(ignored);
}

}  // namespace

Result<CallbackListener> CallbackListener::bind(const asio::any_io_executor& executor,
                                                std::uint16_t port) {
  tcp::acceptor acceptor(executor);
  const tcp::endpoint endpoint(asio::ip::address_v4::loopback(), port);
  boost::system::error_code ec;
  auto bind_error = [&](const boost::system::error_code& e) {
    return fail(
        fmt::format("Failed to bind local OAuth callback on 127.0.0.1:{}: {}", port, e.message()));
  };
  acceptor.open(endpoint.protocol(), ec);
  if (ec) return bind_error(ec);
#ifndef _WIN32
  // Lets a second login reuse the port while the first one's connections sit
  // in TIME_WAIT; on Linux it never allows two listeners on one port.
  acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
  ec.clear();
#endif
  acceptor.bind(endpoint, ec);
  if (ec) return bind_error(ec);
  acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return bind_error(ec);
  // For port 0 the system has chosen the number, so it is read back; callback_target_params later
  // gets this real port.
  const std::uint16_t bound = acceptor.local_endpoint(ec).port();
  if (ec) return bind_error(ec);
  return CallbackListener(std::move(acceptor), bound);
}

asio::awaitable<Result<std::string>> CallbackListener::serve(
    std::chrono::steady_clock::time_point deadline, std::chrono::milliseconds read_limit,
    const CallbackHandler& handler) {
  const auto executor = co_await asio::this_coro::executor;
  asio::steady_timer timer(executor);
  std::array<char, kRequestBufferSize> buffer{};

  for (;;) {
    // Rounds that end in continue come back here, so a run of idle connections still stops at the
    // deadline.
    if (std::chrono::steady_clock::now() >= deadline)
      co_return fail(std::string(kOAuthTimeoutText));

    timer.expires_at(deadline);
    auto accepted = co_await (acceptor_.async_accept(use_tuple) || timer.async_wait(use_tuple));
    if (accepted.index() == 1) co_return fail(std::string(kOAuthTimeoutText));
    auto [accept_error, socket] = std::move(std::get<0>(accepted));
    if (accept_error) co_return fail(accept_error.message());

    // With 3 s left and a read limit of 5 s the read gets 3 s; with 60 s left it gets 5 s.
    timer.expires_at(std::min(deadline, std::chrono::steady_clock::now() + read_limit));
    auto read = co_await (socket.async_read_some(asio::buffer(buffer), use_tuple) ||
                          timer.async_wait(use_tuple));
    if (read.index() == 1) {
      close_quietly(socket);
      continue;  // silent: the next round ends the login if the deadline has passed
    }
    const auto [read_error, count] = std::get<0>(read);
    if (read_error || count == 0) {
      close_quietly(socket);
      continue;
    }

    // The buffer keeps bytes of earlier requests, so the view must stop at count.
    const std::string request = utf8_lossy(std::string_view(buffer.data(), count));
    const std::string target = request_target(request);
    if (is_favicon_request(target)) {
      co_await write_page(socket, kFaviconNotFoundResponse);
      close_quietly(socket);
      continue;
    }

    const std::optional<CallbackParams> params = callback_target_params(target, port_);
    if (!params) {
      co_await write_page(socket, kBadRequestResponse);
      close_quietly(socket);
      continue;
    }

    CallbackAnswer answer = co_await handler(*params);
    // The page goes out before the outcome is returned, so the browser has its answer before the
    // login ends.
    co_await write_page(socket, answer.page);
    close_quietly(socket);
    if (answer.outcome) co_return std::move(*answer.outcome);
  }
}

}  // namespace tarvine
