#include "core/bridge/plugin_server.h"

#include <atomic>
#include <exception>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <fmt/format.h>

#include "core/base/text.h"
#include "core/bridge/plugin_protocol.h"

namespace tarvine {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
constexpr auto kUseTuple = asio::as_tuple(asio::use_awaitable);

// Push lines waiting in the receiver go out together, up to this many bytes.
constexpr std::size_t kPushBatchBytes = 16 * 1024;
// After a write, a push connection gathers lines this long before the next
// one. A quiet feed is not delayed (the first line after a pause goes out at
// once); a busy one costs one wake-up per period instead of one per tick per
// connection, which is what keeps many connections and io threads from
// spending the feed's time waking each other.
constexpr auto kPushGather = std::chrono::microseconds(250);
// A program that keeps the server at its cap gets one log line a minute, not
// one per refused connection.
constexpr auto kFullLogInterval = std::chrono::minutes(1);

#ifdef _WIN32
// Windows lets a socket that asks for SO_REUSEADDR bind a port already in use
// (and take its connections) unless the owner claimed the port exclusively.
struct ExclusiveAddressUse {
  int value = 1;
  template <class Protocol> int level(const Protocol&) const { return SOL_SOCKET; }
  template <class Protocol> int name(const Protocol&) const { return SO_EXCLUSIVEADDRUSE; }
  template <class Protocol> const int* data(const Protocol&) const { return &value; }
  template <class Protocol> std::size_t size(const Protocol&) const { return sizeof value; }
};
#endif

// Binds 127.0.0.1 only: the protocol has no authentication, so it must never
// be reachable from another host, nor its port taken over by another program.
boost::system::error_code open_listener(tcp::acceptor& acceptor, std::uint16_t port) {
  boost::system::error_code ec;
  const tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), port);
  acceptor.open(endpoint.protocol(), ec);
  if (ec) return ec;
#ifdef _WIN32
  // Never SO_REUSEADDR here: on Windows it is what lets a port be taken over.
  acceptor.set_option(ExclusiveAddressUse{}, ec);
#else
  // Quick rebinding after a restart; Linux never lets it share a listening port.
  acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
  ec.clear();
#endif
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (!ec) return {};
  boost::system::error_code ignored;
  acceptor.close(ignored);
  return ec;
}

// Errors after which an immediate retry would only spin.
bool is_resource_error(const boost::system::error_code& ec) {
  return ec == asio::error::no_descriptors || ec == asio::error::no_buffer_space ||
         ec == asio::error::no_memory;
}

asio::awaitable<void> push_ticks(tcp::socket& socket, BroadcastReceiver<std::string>& updates) {
  using Kind = BroadcastItem<std::string>::Kind;
  asio::steady_timer gather(socket.get_executor());
  std::string out;
  for (;;) {
    auto item = updates.try_recv();
    if (item.kind == Kind::Empty) item = co_await updates.recv();
    if (item.kind != Kind::Value) co_return;  // lagged (lines were lost) or closed
    out.clear();
    append_tick_line(out, *item.value);
    bool keep_going = true;
    bool drained = false;
    while (out.size() < kPushBatchBytes) {
      auto more = updates.try_recv();
      if (more.kind == Kind::Empty) {
        drained = true;
        break;
      }
      if (more.kind != Kind::Value) {
        keep_going = false;
        break;
      }
      append_tick_line(out, *more.value);
    }
    auto [ec, written] = co_await asio::async_write(socket, asio::buffer(out), kUseTuple);
    (void)written;
    if (ec || !keep_going) co_return;
    if (drained) {
      gather.expires_after(kPushGather);
      auto [tec] = co_await gather.async_wait(kUseTuple);
      if (tec) co_return;
    }
  }
}

using Clock = std::chrono::steady_clock;

// One connection's socket and what its idle watch reads. The serving loop
// and the watch run on one strand, so none of this needs a lock.
struct Connection {
  explicit Connection(tcp::socket s) : socket(std::move(s)), watch(socket.get_executor()) {}
  tcp::socket socket;
  asio::steady_timer watch;
  Clock::time_point line_at{};  // when the last complete line came (or the connection)
  bool streaming = false;
  bool ended = false;
};

std::function<Clock::time_point()> clock_of(const IdleLimit& idle) {
  if (idle.now) return idle.now;
  return [] { return Clock::now(); };
}

// Closes the connection once it has waited longer than the limit for a
// request line; ends when the connection ends or switches to push mode.
asio::awaitable<void> watch_idle(std::shared_ptr<Connection> c, IdleLimit idle,
                                 std::function<Clock::time_point()> now) {
  for (;;) {
    c->watch.expires_after(idle.check);
    (void)co_await c->watch.async_wait(kUseTuple);
    if (c->ended || c->streaming) co_return;
    if (now() - c->line_at > idle.limit) {
      // Closing ends whatever the serving loop waits on (a read, or the write
      // of a reply nobody reads), on Winsock as on POSIX sockets.
      boost::system::error_code ignored;
      c->socket.close(ignored);
      co_return;
    }
  }
}

asio::awaitable<void> serve_requests(Connection& c, BarStore& store,
                                     BroadcastReceiver<std::string>& updates,
                                     const std::function<Clock::time_point()>& now) {
  tcp::socket& socket = c.socket;
  std::string buffer;
  buffer.reserve(kMaxRequestLine);
  std::string reply;
  for (;;) {
    auto [ec, n] = co_await asio::async_read_until(
        socket, asio::dynamic_buffer(buffer, kMaxRequestLine), '\n', kUseTuple);
    std::size_t used = n;
    bool last_line = false;
    if (ec) {
      // A last line without "\n" still counts; an over-long line, the end of
      // the stream or an error ends the connection.
      if (ec != asio::error::eof || buffer.empty()) co_return;
      used = buffer.size();
      last_line = true;
    }
    c.line_at = now();
    const std::string_view raw(buffer.data(), used);
    if (!is_valid_utf8(raw)) co_return;
    const PluginRequest request = parse_request(trim_view(raw));
    buffer.erase(0, used);

    switch (request.kind) {
      case RequestKind::Ping: {
        // A failed write is left to the next read to discover.
        constexpr std::string_view kPong = "PONG\n";
        auto [wec, wn] = co_await asio::async_write(socket, asio::buffer(kPong), kUseTuple);
        (void)wec;
        (void)wn;
        break;
      }
      case RequestKind::GetBars: {
        const std::vector<Bar> bars = store.get_bars(request.symbol, request.count);
        reply.clear();
        append_bar_reply(reply, bars);
        auto [wec, wn] = co_await asio::async_write(socket, asio::buffer(reply), kUseTuple);
        (void)wn;
        if (wec) co_return;
        break;
      }
      case RequestKind::Stream:
        // Push mode is final: the socket is not read again, and a listener
        // that waits quietly for announcements is what it is for.
        c.streaming = true;
        co_await push_ticks(socket, updates);
        co_return;
      case RequestKind::Ignored:
        break;
    }
    // Nothing follows the end of the stream (and a second read would wait
    // for readiness that already came).
    if (last_line) co_return;
  }
}

asio::awaitable<void> serve_connection(tcp::socket socket, std::shared_ptr<BarStore> store,
                                       BroadcastReceiver<std::string> updates, IdleLimit idle,
                                       Clock::time_point accepted_at) {
  auto now = clock_of(idle);
  auto c = std::make_shared<Connection>(std::move(socket));
  c->line_at = accepted_at;
  asio::co_spawn(co_await asio::this_coro::executor, watch_idle(c, idle, now),
                 [](std::exception_ptr) {});
  co_await serve_requests(*c, *store, updates, now);
  c->ended = true;
  c->watch.cancel();
}

// Holds one of the server's connection slots for as long as it lives.
class ConnectionSlot {
 public:
  explicit ConnectionSlot(std::shared_ptr<std::atomic<std::size_t>> live) : live_(std::move(live)) {}
  ConnectionSlot(const ConnectionSlot&) = delete;
  ConnectionSlot& operator=(const ConnectionSlot&) = delete;
  ~ConnectionSlot() { live_->fetch_sub(1); }

 private:
  std::shared_ptr<std::atomic<std::size_t>> live_;
};

// The serving loop and its idle watch share the socket: one strand keeps
// them from running at once on the runtime's several threads.
asio::awaitable<void> serve_on_strand(tcp::socket socket, std::shared_ptr<BarStore> store,
                                      BroadcastReceiver<std::string> updates, IdleLimit idle,
                                      Clock::time_point accepted_at) {
  auto strand = asio::make_strand(socket.get_executor());
  co_await asio::co_spawn(strand,
                          serve_connection(std::move(socket), std::move(store), std::move(updates),
                                           std::move(idle), accepted_at),
                          asio::use_awaitable);
}

asio::awaitable<void> serve_counted(std::shared_ptr<std::atomic<std::size_t>> live, tcp::socket socket,
                                    std::shared_ptr<BarStore> store,
                                    BroadcastReceiver<std::string> updates, IdleLimit idle,
                                    Clock::time_point accepted_at) {
  const ConnectionSlot slot(std::move(live));
  co_await serve_on_strand(std::move(socket), std::move(store), std::move(updates), std::move(idle),
                           accepted_at);
}

}  // namespace

asio::awaitable<void> handle_plugin_connection(tcp::socket socket, std::shared_ptr<BarStore> store,
                                               BroadcastReceiver<std::string> updates,
                                               IdleLimit idle) {
  const auto accepted_at = clock_of(idle)();
  co_await serve_on_strand(std::move(socket), std::move(store), std::move(updates), std::move(idle),
                           accepted_at);
}

asio::awaitable<void> run_ipc_server(std::uint16_t port, Sender<std::string> log,
                                     std::shared_ptr<BarStore> store,
                                     BroadcastSender<std::string> symbol_updates,
                                     IpcServerOptions options) {
  log.send(fmt::format("[IPC] AmiBroker Native Plugin server listening on 127.0.0.1:{}", port));
  const auto executor = co_await asio::this_coro::executor;
  tcp::acceptor acceptor(executor);
  asio::steady_timer timer(executor);
  while (open_listener(acceptor, port)) {
    timer.expires_after(options.bind_retry);
    auto [ec] = co_await timer.async_wait(kUseTuple);
    if (ec == asio::error::operation_aborted) co_return;
  }
  if (options.on_listening) {
    boost::system::error_code ec;
    options.on_listening(acceptor.local_endpoint(ec).port());
  }

  const auto now = clock_of(options.idle);
  auto live = std::make_shared<std::atomic<std::size_t>>(0);
  std::optional<Clock::time_point> full_logged_at;
  for (;;) {
    auto [ec, socket] = co_await acceptor.async_accept(kUseTuple);
    if (ec) {
      if (ec == asio::error::operation_aborted) co_return;
      if (is_resource_error(ec)) {
        timer.expires_after(std::chrono::milliseconds(100));
        co_await timer.async_wait(kUseTuple);
      }
      continue;
    }
    boost::system::error_code ignored;
    if (live->load() >= options.max_connections) {
      // Accepted only to be closed: the descriptor is free again at once and
      // the client sees its connection end instead of waiting in the backlog.
      socket.close(ignored);
      const auto t = now();
      if (!full_logged_at || t - *full_logged_at >= kFullLogInterval) {
        full_logged_at = t;
        log.send(fmt::format(
            "[IPC] Plugin connection limit ({}) reached; closing new connections until one ends",
            options.max_connections));
      }
      continue;
    }
    // The idle wait starts here, in accept order, not when the task first runs.
    const auto accepted_at = now();
    live->fetch_add(1);
    socket.set_option(tcp::no_delay(true), ignored);
    asio::co_spawn(executor,
                   serve_counted(live, std::move(socket), store, symbol_updates.subscribe(),
                                 options.idle, accepted_at),
                   [](std::exception_ptr) {});
  }
}

}  // namespace tarvine
