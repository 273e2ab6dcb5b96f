// The only translation unit of the feeder that includes Beast (slow to
// build): everything else sees core/net/websocket.h.

#include "core/net/websocket.h"

#include "core/base/http_status.h"
#include "core/net/redact.h"
#include "core/net/tls_trust.h"
#include "core/net/ws_url.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <openssl/ssl.h>

#ifndef _WIN32
#include <unistd.h>
#endif

#include <atomic>
#include <filesystem>
#include <type_traits>

namespace tarvine {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace ws = boost::beast::websocket;
namespace ssl = boost::asio::ssl;
using asio::awaitable;
using asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

constexpr auto nothrow = asio::as_tuple(asio::use_awaitable);
// How often a waiting read() looks at its stop flag.
constexpr auto kStopPollInterval = std::chrono::milliseconds(50);
constexpr auto kCloseTimeout = std::chrono::seconds(5);

std::string describe(const boost::system::error_code& ec) { return redact_urls_in(ec.message()); }

// co_spawn needs a default value to pass on when the task throws, which a Result or Status need
// not have; an empty optional fills that place.
template <class T>
awaitable<std::optional<T>> into_optional(awaitable<T> task) {
  co_return std::optional<T>(co_await std::move(task));
}

// Runs `task` on `strand` and resumes the caller on its own executor. No
// exception leaves the module: one becomes the operation's error.
template <class T>
awaitable<T> on_strand(const asio::any_io_executor& strand, awaitable<T> task) {
  std::optional<T> result;
  std::string error;
  try {
    auto op = asio::co_spawn(strand, into_optional<T>(std::move(task)), asio::use_awaitable);
    result = co_await std::move(op);
  } catch (const std::exception& e) {
    error = e.what();
  }
  if (!result) co_return T(fail(error.empty() ? std::string("WebSocket operation failed") : error));
  co_return std::move(*result);
}

// Fails before open() touches the network when the roots or the extra CA file cannot be loaded.
// The host name check is not set here; open() adds it to each stream.
Result<std::unique_ptr<ssl::context>> make_tls_context(const WsOptions& options) {
  auto ctx = std::make_unique<ssl::context>(ssl::context::tls_client);
  if (auto roots = add_system_roots(ctx->native_handle()); !roots) return std::move(roots).take_error();
  if (options.extra_ca_file) {
    const std::string& file = *options.extra_ca_file;
    auto pem = read_extra_ca(std::filesystem::path(std::u8string(file.begin(), file.end())));
    if (!pem) return std::move(pem).take_error();
    add_pem_certificates(SSL_CTX_get_cert_store(ctx->native_handle()), *pem);
  }
  SSL_CTX_set_min_proto_version(ctx->native_handle(), TLS1_2_VERSION);
  // OpenSSL's client default finishes the handshake even when the chain does not verify;
  // verify_peer turns that into a handshake error.
  ctx->set_verify_mode(ssl::verify_peer);
  return ctx;
}

// target() answers only for the exact type held inside the erased executor, so both a strand over
// an io_context's executor and one over any_io_executor are asked for. A strand of another type
// counts as none.
bool is_strand(const asio::any_io_executor& ex) {
  return ex.target<asio::strand<asio::io_context::executor_type>>() != nullptr ||
         ex.target<asio::strand<asio::any_io_executor>>() != nullptr;
}

// Beast's own timers run on the socket's executor, so the socket must live on
// the WebSocket's strand. One that already does (the proxy tunnel hands its
// connection over so) is taken as it is; any other is moved onto a new
// strand, which on Windows needs a system that lets a socket leave its
// completion port (8.1 and later; Wine 8 does not).
Result<tcp::socket> onto_strand(tcp::socket socket) {
  if (is_strand(socket.get_executor())) return socket;
  tcp::socket moved(asio::make_strand(socket.get_executor()));
  boost::system::error_code ec;
  // Asked before release(), while the socket still has its handle: assign() needs to know whether
  // it is IPv4 or IPv6.
  const auto protocol = socket.local_endpoint(ec).protocol();
  if (ec) return fail(describe(ec));
  // From here until assign() succeeds no object owns the handle, so a failed assign() must close
  // it by hand.
  const auto handle = socket.release(ec);
  if (ec) return fail("cannot move the connection onto the WebSocket's strand: " + describe(ec));
  moved.assign(protocol, handle, ec);
  if (ec) {
#ifdef _WIN32
    ::closesocket(handle);
#else
    ::close(handle);
#endif
    return fail(describe(ec));
  }
  return moved;
}

// The first base of StreamImpl, so that the context exists before ws_ is built from it and is
// destroyed after it.
struct TlsContextHolder {
  std::unique_ptr<ssl::context> tls;
};

}  // namespace

// Hides whether the stream is plain or TLS, two unrelated types, behind one pointer. The
// coroutines must run on the strand; abort() and pongs() may be called from outside it, which is
// why the count is atomic.
class WebSocket::Impl {
 public:
  explicit Impl(asio::any_io_executor strand) : strand_(std::move(strand)) {}
  virtual ~Impl() = default;

  virtual awaitable<Status> write(std::string data, bool binary) = 0;
  virtual awaitable<Status> send_ping(std::string payload) = 0;
  virtual awaitable<Result<WsMessage>> next(std::chrono::milliseconds timeout, StopFlag stop) = 0;
  virtual awaitable<Status> shut(int code, std::string reason) = 0;
  virtual void abort() = 0;

  const asio::any_io_executor& strand() const { return strand_; }
  std::uint64_t pongs() const { return pongs_.load(); }

 protected:
  asio::any_io_executor strand_;
  std::atomic<std::uint64_t> pongs_{0};
};

namespace {

// The read side is a small state machine shared by next(), start_read() and on_read(): reading_
// marks the one read in flight, ready_ keeps its result until taken, ended_ the final outcome, and
// wake_ is what next() sleeps on. The strand serialises them, so there are no locks.
template <bool Tls>
class StreamImpl final : private TlsContextHolder,
                         public WebSocket::Impl,
                         public std::enable_shared_from_this<StreamImpl<Tls>> {
 public:
  using Stream = std::conditional_t<Tls, ws::stream<beast::ssl_stream<beast::tcp_stream>>,
                                    ws::stream<beast::tcp_stream>>;

  StreamImpl(asio::any_io_executor strand, std::unique_ptr<ssl::context> tls, beast::tcp_stream tcp)
      : TlsContextHolder{std::move(tls)},
        Impl(std::move(strand)),
        ws_(make_stream(std::move(tcp))),
        wake_(strand_) {
    // Beast runs this from inside its read operations, so a pong is counted only when a read meets
    // it.
    ws_.control_callback([this](ws::frame_type kind, beast::string_view) {
      if (kind == ws::frame_type::pong) ++pongs_;
    });
  }

  Stream& stream() { return ws_; }

  // Everything below runs on the strand.

  awaitable<Status> write(std::string data, bool binary) override {
    // The mode stays set on the stream, so each write sets it anew. The buffer only points at
    // data, which lives in the coroutine frame until the write is done.
    ws_.binary(binary);
    auto [ec, n] = co_await ws_.async_write(asio::buffer(data), nothrow);
    (void)n;
    if (ec) co_return fail(describe(ec));
    co_return ok_status();
  }

  awaitable<Status> send_ping(std::string payload) override {
    if (payload.size() > ws::ping_data::static_capacity) co_return fail("ping payload longer than 125 bytes");
    auto [ec] = co_await ws_.async_ping(ws::ping_data(payload.data(), payload.size()), nothrow);
    if (ec) co_return fail(describe(ec));
    co_return ok_status();
  }

  // Sleeps in short steps and looks again at what on_read() left. Giving up on a time-out or a
  // stop does not touch the read in flight, whose message lands in ready_ for a later call.
  awaitable<Result<WsMessage>> next(std::chrono::milliseconds timeout, StopFlag stop) override {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
      if (is_raised(stop)) co_return WsMessage{WsMessage::Kind::Stopped, {}, 0, {}};
      if (ready_) {
        Result<WsMessage> out = std::move(*ready_);
        ready_.reset();
        co_return out;
      }
      // Reached once ready_ has been handed out, so a close or failure is reported in its turn and
      // then repeated, and no new read starts on a finished stream.
      if (ended_) co_return *ended_;
      if (!reading_) start_read();
      const auto now = Clock::now();
      if (now >= deadline) co_return WsMessage{WsMessage::Kind::Timeout, {}, 0, {}};
      // With a timeout of 120 ms and no message the steps end at about 50, 100 and 120 ms, then
      // Timeout. on_read() shares the strand, so it cannot slip in between the checks above and
      // this wait.
      wake_.expires_at(std::min(deadline, now + kStopPollInterval));
      co_await wake_.async_wait(nothrow);  // cut short when the read completes
    }
  }

  awaitable<Status> shut(int code, std::string reason) override {
    if (ended_) {
      beast::get_lowest_layer(ws_).close();
      co_return ok_status();
    }
    // A silent peer must not hold the close forever.
    auto self = this->shared_from_this();
    // cancel() cannot call back a handler that is already queued with success; the flag makes such
    // a late one do nothing.
    auto guard = std::make_shared<bool>(false);
    asio::steady_timer timer(strand_, kCloseTimeout);
    timer.async_wait([self, guard](boost::system::error_code ec) {
      if (!ec && !*guard) beast::get_lowest_layer(self->ws_).close();
    });
    auto [ec] = co_await ws_.async_close(ws::close_reason(static_cast<ws::close_code>(code), reason), nothrow);
    *guard = true;
    timer.cancel();
    beast::get_lowest_layer(ws_).close();
    // These mean the connection was gone or cut before the close handshake finished, which still
    // leaves it closed. operation_aborted can come from the timer above, so a peer that does not
    // answer is no error.
    if (ec && ec != ws::error::closed && ec != asio::error::operation_aborted &&
        ec != asio::error::eof && ec != ssl::error::stream_truncated) {
      co_return fail(describe(ec));
    }
    co_return ok_status();
  }

  // Dispatched because the WebSocket may be destroyed on any thread while the socket belongs to
  // the strand. A read in flight holds its own reference, so dropping impl_ alone would keep the
  // connection open; closing ends that read.
  void abort() override {
    asio::dispatch(strand_, [self = this->shared_from_this()] {
      beast::error_code ignored;
      beast::get_lowest_layer(self->ws_).socket().close(ignored);
    });
  }

 private:
  Stream make_stream(beast::tcp_stream tcp) {
    if constexpr (Tls) {
      return Stream(std::move(tcp), *tls);
    } else {
      return Stream(std::move(tcp));
    }
  }

  void start_read() {
    reading_ = true;
    ws_.async_read(buffer_, asio::bind_executor(strand_, [self = this->shared_from_this()](
                                                             boost::system::error_code ec, std::size_t) {
                     self->on_read(ec);
                   }));
  }

  void on_read(boost::system::error_code ec) {
    reading_ = false;
    if (!ec) {
      WsMessage m;
      m.kind = ws_.got_text() ? WsMessage::Kind::Text : WsMessage::Kind::Binary;
      m.data = beast::buffers_to_string(buffer_.data());
      buffer_.consume(buffer_.size());
      ready_.emplace(std::move(m));
    } else if (ec == ws::error::closed) {
      const auto& why = ws_.reason();
      WsMessage m{WsMessage::Kind::Closed, {}, static_cast<int>(why.code), std::string(why.reason.c_str())};
      ended_.emplace(m);
      ready_.emplace(std::move(m));
    } else {
      ended_.emplace(fail(describe(ec)));
      ready_.emplace(*ended_);
    }
    // Ends the wait in next() early. With nobody waiting it does nothing, and the next call finds
    // ready_ before it would sleep.
    wake_.cancel();
  }

  Stream ws_;
  asio::steady_timer wake_;
  beast::flat_buffer buffer_;
  bool reading_ = false;
  std::optional<Result<WsMessage>> ready_;  // a finished read not yet handed out
  std::optional<Result<WsMessage>> ended_;  // closed or failed: every later read says so
};

template <bool Tls>
awaitable<Result<std::shared_ptr<WebSocket::Impl>>> open(asio::any_io_executor strand,
                                                         std::optional<tcp::socket> over, WsUrl url,
                                                         WsOptions options) {
  std::unique_ptr<ssl::context> tls;
  if constexpr (Tls) {
    auto made = make_tls_context(options);
    if (!made) co_return std::move(made).take_error();
    tls = std::move(*made);
  }
  beast::tcp_stream tcp = over ? beast::tcp_stream(std::move(*over)) : beast::tcp_stream(strand);
  auto impl = std::make_shared<StreamImpl<Tls>>(strand, std::move(tls), std::move(tcp));
  auto& stream = impl->stream();

  struct Watch {
    bool done = false;
    bool fired = false;
  };
  auto watch = std::make_shared<Watch>();
  auto resolver = std::make_shared<tcp::resolver>(strand);
  asio::steady_timer watchdog(strand, options.timeout);
  watchdog.async_wait([watch, resolver, impl](boost::system::error_code ec) {
    if (ec || watch->done) return;
    // Set before the socket is closed, so that failed() reports a time-out and not the text of the
    // cancelled operation. The resolver's cancel ends a lookup, the close ends the later steps.
    watch->fired = true;
    resolver->cancel();
    beast::error_code ignored;
    beast::get_lowest_layer(impl->stream()).socket().close(ignored);
  });
  // Disarms the watchdog on each way out, success included. cancel() alone is not enough: a
  // handler already queued would close the socket of a WebSocket just handed to the caller.
  struct Finish {
    std::shared_ptr<Watch> watch;
    asio::steady_timer& timer;
    ~Finish() {
      watch->done = true;
      timer.cancel();
    }
  } finish{watch, watchdog};
  const auto failed = [&](const std::string& text) -> Error {
    return fail(watch->fired ? std::string("WebSocket connection timed out") : text);
  };

  if (!over) {
    auto [ec, endpoints] = co_await resolver->async_resolve(url.host, std::to_string(url.port), nothrow);
    if (ec) co_return failed(describe(ec));
    auto [cec, ep] = co_await beast::get_lowest_layer(stream).async_connect(endpoints, nothrow);
    (void)ep;
    if (cec) co_return failed(describe(cec));
  }
  boost::system::error_code nodelay_ec;
  beast::get_lowest_layer(stream).socket().set_option(tcp::no_delay(true), nodelay_ec);

  if constexpr (Tls) {
    auto& tls_stream = stream.next_layer();
    boost::system::error_code addr_ec;
    asio::ip::make_address(url.host, addr_ec);
    // SNI carries names only, never address literals.
    if (addr_ec && !SSL_set_tlsext_host_name(tls_stream.native_handle(), url.host.c_str())) {
      co_return failed("cannot set the TLS server name");
    }
    // Has to be set before the handshake, which calls it; without it a valid certificate for any
    // other host would pass.
    tls_stream.set_verify_callback(ssl::host_name_verification(url.host));
    auto [ec] = co_await tls_stream.async_handshake(ssl::stream_base::client, nothrow);
    if (ec) co_return failed(describe(ec));
  }

  stream.set_option(ws::stream_base::timeout::suggested(beast::role_type::client));
  // The decorator stays with the stream, so it owns a copy of the headers. set() replaces, so of
  // two headers with one name the last wins.
  stream.set_option(ws::stream_base::decorator([headers = options.headers](ws::request_type& req) {
    for (const auto& [name, value] : headers) req.set(name, value);
  }));
  ws::response_type response;
  auto [ec] = co_await stream.async_handshake(response, url.host_header, url.target, nothrow);
  if (ec) {
    if (response.result_int() != 0 && response.result() != beast::http::status::switching_protocols) {
      co_return failed("HTTP error: " + http_status_text(static_cast<int>(response.result_int())));
    }
    co_return failed(describe(ec));
  }
  co_return std::shared_ptr<WebSocket::Impl>(std::move(impl));
}

awaitable<Result<std::shared_ptr<WebSocket::Impl>>> open_any(asio::any_io_executor strand,
                                                             std::optional<tcp::socket> over, WsUrl url,
                                                             WsOptions options) {
  if (url.tls) return open<true>(std::move(strand), std::move(over), std::move(url), std::move(options));
  return open<false>(std::move(strand), std::move(over), std::move(url), std::move(options));
}

}  // namespace

awaitable<Result<std::unique_ptr<WebSocket>>> WebSocket::connect(std::string url, WsOptions options) {
  auto parsed = parse_ws_url(url);
  if (!parsed) co_return std::move(parsed).take_error();
  // Built over the caller's executor, so the socket's handlers stay serial even if several threads
  // run the io_context.
  const asio::any_io_executor strand = asio::make_strand(co_await asio::this_coro::executor);
  auto op = on_strand(strand, open_any(strand, std::nullopt, std::move(*parsed), std::move(options)));
  auto impl = co_await std::move(op);
  if (!impl) co_return std::move(impl).take_error();
  co_return std::unique_ptr<WebSocket>(new WebSocket(std::move(*impl)));
}

awaitable<Result<std::unique_ptr<WebSocket>>> WebSocket::connect_over(tcp::socket socket, std::string url,
                                                                      WsOptions options) {
  auto parsed = parse_ws_url(url);
  if (!parsed) co_return std::move(parsed).take_error();
  if (!socket.is_open()) co_return fail("the connection is not open");
  auto moved = onto_strand(std::move(socket));
  if (!moved) co_return std::move(moved).take_error();
  const asio::any_io_executor strand = moved->get_executor();
  auto op = on_strand(strand, open_any(strand, std::move(*moved), std::move(*parsed), std::move(options)));
  auto impl = co_await std::move(op);
  if (!impl) co_return std::move(impl).take_error();
  co_return std::unique_ptr<WebSocket>(new WebSocket(std::move(*impl)));
}

// Sends no close frame and does not wait; await close() first for an orderly end.
WebSocket::~WebSocket() {
  if (impl_) impl_->abort();
}

// write() starts only once on_strand() runs it, and it uses the Impl through a plain this, so the
// WebSocket has to live until the await returns. The operations below work the same way.
awaitable<Status> WebSocket::send_text(std::string text) {
  co_return co_await on_strand(impl_->strand(), impl_->write(std::move(text), false));
}

awaitable<Status> WebSocket::send_binary(std::string bytes) {
  co_return co_await on_strand(impl_->strand(), impl_->write(std::move(bytes), true));
}

awaitable<Status> WebSocket::ping(std::string payload) {
  co_return co_await on_strand(impl_->strand(), impl_->send_ping(std::move(payload)));
}

awaitable<Result<WsMessage>> WebSocket::read(std::chrono::milliseconds timeout, const StopFlag& stop) {
  co_return co_await on_strand(impl_->strand(), impl_->next(timeout, stop));
}

awaitable<Status> WebSocket::close(int code, std::string reason) {
  co_return co_await on_strand(impl_->strand(), impl_->shut(code, std::move(reason)));
}

std::uint64_t WebSocket::pongs_received() const { return impl_->pongs(); }

}  // namespace tarvine
