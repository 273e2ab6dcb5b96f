/*
 * Runs a scripted WebSocket server, plain or TLS, as coroutines on one background thread. The
 * accept loop gives each client a strand and a handler, which does the TLS handshake if there is
 * one and passes the stream to serve(). That reads the HTTP request, records it, picks a script
 * and either rejects the client or runs the script beside a reader. The reader puts what arrives
 * into the connection's record, where script steps and waiting tests look for it under the shared
 * mutex.
 */
#include "tests/fakes/fake_ws_server.h"

#include "tests/fakes/test_ca.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <algorithm>
#include <array>
#include <cctype>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

namespace tarvine::fakes {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
namespace ws = boost::beast::websocket;
namespace ssl = boost::asio::ssl;
using asio::awaitable;
using asio::ip::tcp;

namespace {
// Awaited operations return their error code in a tuple instead of throwing.
constexpr auto nothrow = asio::as_tuple(asio::use_awaitable);
}

struct FakeWsServer::State {
  // Holds a value only for a TLS server and is filled before the thread starts, so handlers and
  // url() test it without the mutex.
  std::optional<ssl::context> tls;
  std::thread thread;
  int port = 0;

  mutable std::mutex mutex;
  // Signalled whenever a record is added or changed; wait_until() sleeps on it.
  mutable std::condition_variable changed;
  std::vector<std::vector<WsAction>> scripts;  // per connection, last repeats
  int reject_status = 0;
  std::vector<WsConnectionRecord> records;

  // Last, so that it goes first: pending coroutines are destroyed while
  // the rest of the state is still alive.
  asio::io_context io;
  tcp::acceptor acceptor{io};

  // Takes an index and not a reference, because a new connection may make `records` reallocate.
  // `f` runs with the mutex held, so it must not lock it again; the mutex is released before the
  // notification so that a woken waiter can take it.
  template <class F>
  void update(std::size_t index, F&& f) {
    {
      std::lock_guard lock(mutex);
      f(records[index]);
    }
    changed.notify_all();
  }
};

namespace {

using State = FakeWsServer::State;

// Shared by the reader and the script, so the stream lives until the later of them ends.
// `reader_done` needs no lock because both run on the connection's strand.
template <class WsStream>
struct Session : std::enable_shared_from_this<Session<WsStream>> {
  Session(State* s, std::size_t i, WsStream w) : state(s), index(i), wsock(std::move(w)) {}
  State* state;
  std::size_t index;
  WsStream wsock;
  bool reader_done = false;
};

// Reading does more than collect frames: Beast answers pings, handles the close handshake and
// calls the control callback only while a read is under way.
template <class WsStream>
awaitable<void> read_loop(std::shared_ptr<Session<WsStream>> s) {
  beast::flat_buffer buffer;
  for (;;) {
    auto [ec, n] = co_await s->wsock.async_read(buffer, nothrow);
    (void)n;
    if (ec) {
      // Only a completed close handshake has a close code; after a dropped connection the recorded
      // code is left as it was.
      const bool closed = ec == ws::error::closed;
      const int code = closed ? static_cast<int>(s->wsock.reason().code) : 0;
      s->state->update(s->index, [&](WsConnectionRecord& r) {
        r.client_closed = r.client_closed || closed;
        if (closed) r.client_close_code = code;
        r.ended = true;
      });
      s->reader_done = true;
      co_return;
    }
    // got_text() describes the message just read, so it is taken before the next read begins.
    WsFrame frame{s->wsock.got_text(), beast::buffers_to_string(buffer.data())};
    // async_read appends to the buffer, so without this the next frame would start with the old
    // one.
    buffer.consume(buffer.size());
    s->state->update(s->index, [&](WsConnectionRecord& r) { r.frames.push_back(std::move(frame)); });
  }
}

// Takes the client's bytes below the WebSocket layer, so no frame is parsed
// and no ping answered; ends when the client goes.
template <class WsStream>
awaitable<void> drain_silently(std::shared_ptr<Session<WsStream>> s) {
  std::array<char, 4096> buffer;
  for (;;) {
    // The layer below is the TLS stream when there is one, so the count is of decrypted bytes,
    // with frame headers included.
    auto [ec, n] = co_await s->wsock.next_layer().async_read_some(asio::buffer(buffer), nothrow);
    if (ec) {
      s->state->update(s->index, [](WsConnectionRecord& r) { r.ended = true; });
      s->reader_done = true;
      co_return;
    }
    s->state->update(s->index, [n = n](WsConnectionRecord& r) { r.ignored_bytes += n; });
  }
}

// Runs the steps in order and gives up at the first failed send. Reaching the end does not close
// the connection: the reader still holds the session and goes on recording until the client
// leaves.
template <class WsStream>
awaitable<void> run_script(std::shared_ptr<Session<WsStream>> s, std::vector<WsAction> actions) {
  asio::steady_timer timer(s->wsock.get_executor());
  for (const auto& a : actions) {
    switch (a.kind) {
      case WsAction::Kind::SendText:
      case WsAction::Kind::SendBinary: {
        // The setting applies to messages that follow, so it is made before each write.
        s->wsock.text(a.kind == WsAction::Kind::SendText);
        auto [ec, n] = co_await s->wsock.async_write(asio::buffer(a.data), nothrow);
        (void)n;
        if (ec) co_return;
        break;
      }
      case WsAction::Kind::Ping: {
        // A ping payload holds at most 125 bytes, the protocol's limit for control frames.
        auto [ec] = co_await s->wsock.async_ping(ws::ping_data(a.data.data(), a.data.size()), nothrow);
        if (ec) co_return;
        break;
      }
      case WsAction::Kind::Close: {
        // The text may have 123 bytes at most, since the close code takes two of the 125.
        auto reason = ws::close_reason(static_cast<ws::close_code>(a.close_code), a.data);
        auto [ec] = co_await s->wsock.async_close(reason, nothrow);
        (void)ec;
        // Steps after a Close are not run.
        co_return;
      }
      case WsAction::Kind::AwaitFrames:
      case WsAction::Kind::AwaitPings:
        for (;;) {
          std::size_t have = 0;
          {
            std::lock_guard lock(s->state->mutex);
            const WsConnectionRecord& r = s->state->records[s->index];
            // These are totals since the connection began: a wait for 2 frames followed by a wait
            // for 3 needs just one more.
            have = a.kind == WsAction::Kind::AwaitFrames ? r.frames.size() : r.pings;
          }
          // A finished reader ends the wait too, as no more frames or pings can come.
          if (have >= a.count || s->reader_done) break;
          // Polls with a timer because blocking on the condition variable would stall the only
          // thread, and with it the reader that has to raise the count.
          timer.expires_after(std::chrono::milliseconds(2));
          co_await timer.async_wait(nothrow);
        }
        break;
      case WsAction::Kind::Pause:
        timer.expires_after(a.pause);
        co_await timer.async_wait(nothrow);
        break;
      case WsAction::Kind::Drop: {
        beast::error_code ignored;
        // Closes the TCP socket with neither a close frame nor a TLS shutdown, so the client sees
        // the connection break off.
        beast::get_lowest_layer(s->wsock).socket().close(ignored);
        co_return;
      }
      case WsAction::Kind::Silence:
        co_return;  // the silent reader keeps the session
    }
  }
}

template <class Next>
awaitable<void> serve(State* state, Next next) {
  beast::flat_buffer buffer;
  http::request<http::string_body> req;
  auto [ec, n] = co_await http::async_read(next, buffer, req, nothrow);
  (void)n;
  // A client that sends no readable request leaves no record.
  if (ec) co_return;
  WsConnectionRecord rec;
  rec.target = std::string(req.target());
  for (const auto& field : req) rec.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
  std::size_t index = 0;
  int reject = 0;
  std::vector<WsAction> actions;
  {
    std::lock_guard lock(state->mutex);
    // Number and record are taken under one lock, so each connection keeps its own slot. Rejected
    // connections take a number too.
    index = state->records.size();
    state->records.push_back(std::move(rec));
    reject = state->reject_status;
    // The last script repeats: with two scripts, connections 0, 1, 2 and 3 get scripts 0, 1, 1 and
    // 1. It is copied, so a later script() call does not disturb a running connection.
    if (!state->scripts.empty()) actions = state->scripts[std::min(index, state->scripts.size() - 1)];
  }
  state->changed.notify_all();

  // A set status refuses every request; without one, only a request that is no WebSocket upgrade
  // is turned away, with 400.
  if (reject != 0 || !ws::is_upgrade(req)) {
    http::response<http::string_body> res{static_cast<http::status>(reject ? reject : 400), req.version()};
    res.set(http::field::content_type, "text/plain");
    res.body() = "rejected";
    // Sets the length header from the body, so it must follow the assignment.
    res.prepare_payload();
    co_await http::async_write(next, res, nothrow);
    beast::error_code ignored;
    beast::get_lowest_layer(next).socket().shutdown(tcp::socket::shutdown_both, ignored);
    state->update(index, [](WsConnectionRecord& r) { r.ended = true; });
    co_return;
  }

  using WsStream = ws::stream<Next>;
  auto session = std::make_shared<Session<WsStream>>(state, index, WsStream(std::move(next)));
  auto* raw = session.get();
  // The callback is stored inside the session's own stream, so it holds a raw pointer; a shared
  // one would make the session keep itself alive for good.
  session->wsock.control_callback([raw](ws::frame_type kind, beast::string_view) {
    raw->state->update(raw->index, [kind](WsConnectionRecord& r) {
      if (kind == ws::frame_type::ping) ++r.pings;
      if (kind == ws::frame_type::pong) ++r.pongs;
    });
  });
  auto [aec] = co_await session->wsock.async_accept(req, nothrow);
  if (aec) {
    state->update(index, [](WsConnectionRecord& r) { r.ended = true; });
    co_return;
  }
  auto ex = session->wsock.get_executor();
  // One Silence step anywhere makes the whole connection silent from the start, though steps
  // before it are still sent. Frames and pings then stay at 0, so an earlier wait for one ends
  // only when the client goes.
  const bool silent = std::any_of(actions.begin(), actions.end(),
                                  [](const WsAction& a) { return a.kind == WsAction::Kind::Silence; });
  if (silent) {
    asio::co_spawn(ex, drain_silently(session), asio::detached);
  } else {
    // Started on the stream's own executor, so reader and script never run at the same time.
    asio::co_spawn(ex, read_loop(session), asio::detached);
  }
  co_await run_script(session, std::move(actions));
}

awaitable<void> handle(State* state, tcp::socket socket) {
  beast::tcp_stream tcp(std::move(socket));
  if (!state->tls) {
    co_await serve(state, std::move(tcp));
    co_return;
  }
  beast::ssl_stream<beast::tcp_stream> tls(std::move(tcp), *state->tls);
  auto [ec] = co_await tls.async_handshake(ssl::stream_base::server, nothrow);
  // A failed handshake leaves no record, as serve() is what creates it.
  if (ec) co_return;
  co_await serve(state, std::move(tls));
}

awaitable<void> accept_loop(State* state) {
  for (;;) {
    auto strand = asio::make_strand(state->io);
    // The accepted socket gets the strand as its executor, which makes its completions run there
    // along with the handler.
    auto [ec, socket] = co_await state->acceptor.async_accept(strand, nothrow);
    if (ec) co_return;
    asio::co_spawn(strand, handle(state, std::move(socket)), asio::detached);
  }
}

// `wrap` creates the server object because its constructor is private: a lambda written inside a
// member function may call it, this free function may not.
Result<std::unique_ptr<FakeWsServer>> launch(std::unique_ptr<State> state,
                                             std::unique_ptr<FakeWsServer> (*wrap)(std::unique_ptr<State>)) {
  boost::system::error_code ec;
  const tcp::endpoint ep(asio::ip::make_address("127.0.0.1"), 0);
  state->acceptor.open(ep.protocol(), ec);
  if (!ec) state->acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec) state->acceptor.bind(ep, ec);
  if (!ec) state->acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return fail("fake WebSocket server: " + ec.message());
  state->port = state->acceptor.local_endpoint().port();
  // Must come before the thread starts, since run() returns at once when it has no work.
  asio::co_spawn(state->io, accept_loop(state.get()), asio::detached);
  State* raw = state.get();
  state->thread = std::thread([raw] { raw->io.run(); });
  return wrap(std::move(state));
}

}  // namespace

std::string WsConnectionRecord::header(const std::string& name) const {
  auto lower = [](std::string s) {
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  };
  for (const auto& [k, v] : headers) {
    if (lower(k) == lower(name)) return v;
  }
  // An absent header and an empty one look the same to the caller.
  return {};
}

Result<std::unique_ptr<FakeWsServer>> FakeWsServer::start() {
  return launch(std::make_unique<State>(), [](std::unique_ptr<State> s) {
    return std::unique_ptr<FakeWsServer>(new FakeWsServer(std::move(s)));
  });
}

Result<std::unique_ptr<FakeWsServer>> FakeWsServer::start_tls(const TestCa& ca) {
  auto state = std::make_unique<State>();
  // In place before launch(), so no connection can be taken as plain.
  state->tls.emplace(ssl::context::tls_server);
  boost::system::error_code ec;
  state->tls->use_certificate_chain_file(ca.server_cert_file().string(), ec);
  if (!ec) state->tls->use_private_key_file(ca.server_key_file().string(), ssl::context::pem, ec);
  if (ec) return fail("fake WebSocket server: " + ec.message());
  return launch(std::move(state), [](std::unique_ptr<State> s) {
    return std::unique_ptr<FakeWsServer>(new FakeWsServer(std::move(s)));
  });
}

FakeWsServer::FakeWsServer(std::unique_ptr<State> state) : state_(std::move(state)) {}

FakeWsServer::~FakeWsServer() { stop(); }

void FakeWsServer::stop() {
  if (!state_) return;
  // Suspended coroutines remain until the state is destroyed. Records stay readable after the
  // join, but they no longer change.
  state_->io.stop();
  if (state_->thread.joinable()) state_->thread.join();
}

int FakeWsServer::port() const { return state_->port; }

std::string FakeWsServer::url(const std::string& target) const {
  return std::string(state_->tls ? "wss" : "ws") + "://127.0.0.1:" + std::to_string(state_->port) + target;
}

void FakeWsServer::script(std::vector<WsAction> actions) {
  std::lock_guard lock(state_->mutex);
  // Replaces all earlier scripts with a single one, which then serves every later connection.
  state_->scripts.assign(1, std::move(actions));
}

void FakeWsServer::script_each(std::vector<std::vector<WsAction>> per_connection) {
  std::lock_guard lock(state_->mutex);
  state_->scripts = std::move(per_connection);
}

void FakeWsServer::reject_with(int http_status) {
  std::lock_guard lock(state_->mutex);
  state_->reject_status = http_status;
}

std::vector<WsConnectionRecord> FakeWsServer::connections() const {
  std::lock_guard lock(state_->mutex);
  return state_->records;
}

bool FakeWsServer::wait_until(const std::function<bool(const std::vector<WsConnectionRecord>&)>& done,
                              std::chrono::milliseconds limit) const {
  std::unique_lock lock(state_->mutex);
  // The condition is tested before the first wait, so one already met returns true at once; false
  // means the limit passed. `done` runs with the mutex held, so it must look only at the records
  // it is given: calling connections() from it would deadlock.
  return state_->changed.wait_for(lock, limit, [&] { return done(state_->records); });
}

}  // namespace tarvine::fakes
