/*
 * Runs a small CONNECT proxy as coroutines on one background thread. The accept loop starts a
 * handler for each client, which reads the request head, settles on a status, connects to the
 * target, records the request and then either refuses or joins the two sockets with a pump in each
 * direction. The test's thread changes settings and reads records under the same mutex the
 * handlers use, so a new setting counts for requests whose head is read after it.
 */
#include "tests/fakes/connect_proxy.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <array>
#include <cctype>
#include <charconv>
#include <istream>
#include <mutex>
#include <sstream>
#include <thread>

namespace tarvine::fakes {

namespace asio = boost::asio;
using asio::awaitable;
using asio::ip::tcp;

namespace {
// Makes an awaited operation return its error code in a tuple instead of throwing, so a dropped
// connection is an ordinary check.
constexpr auto nothrow = asio::as_tuple(asio::use_awaitable);

std::string lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// "\r" is in the set because std::getline stops at "\n" and leaves it behind; the blank line that
// ends the head thus becomes empty.
std::string trim(const std::string& s) {
  const auto b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return {};
  const auto e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}
}  // namespace

struct ConnectProxy::State {
  // The port is set before this thread starts and does not change afterwards, so it is read
  // without the mutex.
  std::thread thread;
  int port = 0;

  mutable std::mutex mutex;
  std::optional<std::string> authorization;
  int refuse_status = 0;
  int route_port = 0;
  std::vector<ConnectRecord> records;

  // Last, so that it goes first (pending coroutines reference the rest).
  asio::io_context io;
  // Built from `io`, so it has to be declared after it.
  tcp::acceptor acceptor{io};
};

namespace {

using State = ConnectProxy::State;

// Copies one direction until end of stream or an error. Both pumps share ownership of the two
// sockets, so neither is destroyed while the other direction still uses it.
awaitable<void> pump(std::shared_ptr<tcp::socket> from, std::shared_ptr<tcp::socket> to) {
  std::array<char, 16384> buf;
  for (;;) {
    auto [ec, n] = co_await from->async_read_some(asio::buffer(buf), nothrow);
    if (ec) break;
    auto [wec, w] = co_await asio::async_write(*to, asio::buffer(buf.data(), n), nothrow);
    (void)w;
    if (wec) break;
  }
  boost::system::error_code ignored;
  // Passes the end of the stream on as a half-close, so the opposite direction can still finish.
  // Errors are ignored because the socket may already be down.
  to->shutdown(tcp::socket::shutdown_send, ignored);
  from->shutdown(tcp::socket::shutdown_receive, ignored);
}

awaitable<void> answer(tcp::socket& client, int status, const char* reason) {
  const std::string reply = "HTTP/1.1 " + std::to_string(status) + " " + reason +
                            "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
  co_await asio::async_write(client, asio::buffer(reply), nothrow);
}

awaitable<void> handle(State* state, tcp::socket client) {
  asio::streambuf head;
  // The read may go past the blank line; the surplus stays in `head` and is picked up as `early`.
  auto [ec, n] = co_await asio::async_read_until(client, head, "\r\n\r\n", nothrow);
  if (ec) co_return;
  (void)n;
  std::istream in(&head);
  std::string line;
  std::getline(in, line);
  std::istringstream request_line(line);
  std::string method, target, version;
  request_line >> method >> target >> version;
  ConnectRecord rec;
  rec.target = target;
  while (std::getline(in, line)) {
    line = trim(line);
    if (line.empty()) break;
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    rec.headers.emplace_back(trim(line.substr(0, colon)), trim(line.substr(colon + 1)));
  }
  // Bytes the client sent after the head belong to the tunnel.
  std::string early(asio::buffers_begin(head.data()), asio::buffers_end(head.data()));

  std::optional<std::string> wanted_auth;
  int refuse = 0;
  int route = 0;
  {
    // The settings are copied so that the mutex is not held across a co_await, and one request
    // sees one consistent set.
    std::lock_guard lock(state->mutex);
    wanted_auth = state->authorization;
    refuse = state->refuse_status;
    route = state->route_port;
  }
  std::string given_auth;
  for (const auto& [k, v] : rec.headers) {
    // With repeated headers the last value counts; with none the value stays empty.
    if (lower(k) == "proxy-authorization") given_auth = v;
  }

  int status = 200;
  int port = 0;
  // "localhost:8080" splits into host "localhost" and port 8080. Without a colon the host is empty
  // and the port 0, which ends in 403 unless a route is set.
  const auto colon = target.rfind(':');
  const std::string host = colon == std::string::npos ? std::string() : lower(target.substr(0, colon));
  if (colon != std::string::npos) {
    std::from_chars(target.data() + colon + 1, target.data() + target.size(), port);
  }
  // The order is the precedence: a wrong authorization gives 407 even when refuse_with() is set.
  // The route comes before the host check, so after route_all_to(5000) a request for
  // "example.com:443" goes to local port 5000.
  if (method != "CONNECT") {
    status = 405;
  } else if (wanted_auth && given_auth != *wanted_auth) {
    status = 407;
  } else if (refuse != 0) {
    status = refuse;
  } else if (route != 0) {
    port = route;
  } else if ((host != "127.0.0.1" && host != "localhost") || port <= 0 || port > 65535) {
    status = 403;  // never leaves the loopback
  }

  auto upstream = std::make_shared<tcp::socket>(client.get_executor());
  if (status == 200) {
    const tcp::endpoint ep(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port));
    auto [cec] = co_await upstream->async_connect(ep, nothrow);
    if (cec) status = 502;
  }
  // Recorded after the connection attempt, so that a 502 shows, and before the reply, so that a
  // client holding its answer can already find the request in requests().
  rec.status = status;
  {
    std::lock_guard lock(state->mutex);
    state->records.push_back(rec);
  }
  if (status != 200) {
    co_await answer(client, status, status == 407 ? "Proxy Authentication Required" : "Refused");
    co_return;
  }
  const std::string ok = "HTTP/1.1 200 Connection established\r\n\r\n";
  auto [wec, w] = co_await asio::async_write(client, asio::buffer(ok), nothrow);
  (void)w;
  if (wec) co_return;
  // Sent before the pumps start, or later bytes from the client could overtake these.
  if (!early.empty()) {
    auto [eec, e] = co_await asio::async_write(*upstream, asio::buffer(early), nothrow);
    (void)e;
    if (eec) co_return;
  }
  auto down = std::make_shared<tcp::socket>(std::move(client));
  // One pump runs on its own and the other is awaited here; the sockets close when the later of
  // the two lets go of them.
  asio::co_spawn(down->get_executor(), pump(upstream, down), asio::detached);
  co_await pump(down, upstream);
}

awaitable<void> accept_loop(State* state) {
  for (;;) {
    auto [ec, socket] = co_await state->acceptor.async_accept(nothrow);
    if (ec) co_return;
    asio::co_spawn(state->io, handle(state, std::move(socket)), asio::detached);
  }
}

}  // namespace

ConnectProxy::ConnectProxy(std::unique_ptr<State> state) : state_(std::move(state)) {}

Result<std::unique_ptr<ConnectProxy>> ConnectProxy::start() {
  auto state = std::make_unique<State>();
  boost::system::error_code ec;
  const tcp::endpoint ep(asio::ip::make_address("127.0.0.1"), 0);
  state->acceptor.open(ep.protocol(), ec);
  if (!ec) state->acceptor.bind(ep, ec);
  if (!ec) state->acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return fail("fake CONNECT proxy: " + ec.message());
  // Binding to port 0 lets the system choose, so the real number is known only now.
  state->port = state->acceptor.local_endpoint().port();
  // Queued before the thread starts, because io_context::run() returns at once when there is no
  // work.
  asio::co_spawn(state->io, accept_loop(state.get()), asio::detached);
  State* raw = state.get();
  // One thread: every coroutine of the proxy runs there, so no strands.
  state->thread = std::thread([raw] { raw->io.run(); });
  return std::unique_ptr<ConnectProxy>(new ConnectProxy(std::move(state)));
}

ConnectProxy::~ConnectProxy() { stop(); }

void ConnectProxy::stop() {
  if (!state_) return;
  // Pending coroutines stay suspended until the state is destroyed. The state itself is kept, so
  // requests() still answers after stop(), and the joinable() check allows the destructor to call
  // stop() again.
  state_->io.stop();
  if (state_->thread.joinable()) state_->thread.join();
}

int ConnectProxy::port() const { return state_->port; }

std::string ConnectProxy::url() const { return "http://127.0.0.1:" + std::to_string(state_->port); }

void ConnectProxy::require_authorization(std::string value) {
  std::lock_guard lock(state_->mutex);
  state_->authorization = std::move(value);
}

void ConnectProxy::refuse_with(int status) {
  std::lock_guard lock(state_->mutex);
  state_->refuse_status = status;
}

void ConnectProxy::route_all_to(int port) {
  std::lock_guard lock(state_->mutex);
  state_->route_port = port;
}

std::vector<ConnectRecord> ConnectProxy::requests() const {
  std::lock_guard lock(state_->mutex);
  return state_->records;
}

}  // namespace tarvine::fakes
