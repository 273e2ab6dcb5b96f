#include "core/net/websocket.h"

#include "core/runtime/runtime.h"
#include "tests/fakes/fake_ws_server.h"
#include "tests/fakes/test_ca.h"
#include "tests/fakes/wine.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <gtest/gtest.h>

namespace tarvine {
namespace {

namespace asio = boost::asio;
using asio::awaitable;
using fakes::FakeWsServer;
using fakes::TestCa;
using fakes::WsAction;
using fakes::WsConnectionRecord;
using Kind = WsMessage::Kind;
using namespace std::chrono_literals;

class WebSocketTest : public ::testing::TestWithParam<bool> {
 protected:
  static void SetUpTestSuite() {
    auto made = TestCa::create("Tarvine Test CA");
    ASSERT_TRUE(made.ok());
    ca_ = std::move(*made).release();
  }
  static void TearDownTestSuite() {
    delete ca_;
    ca_ = nullptr;
  }

  bool tls() const { return GetParam(); }

  std::unique_ptr<FakeWsServer> start_server() {
    auto server = tls() ? FakeWsServer::start_tls(*ca_) : FakeWsServer::start();
    EXPECT_TRUE(server.ok()) << (server.ok() ? "" : server.error());
    return std::move(*server);
  }

  WsOptions options() const {
    WsOptions o;
    if (tls()) o.extra_ca_file = ca_->ca_cert_file().string();
    return o;
  }

  // Connects by hand, then upgrades over the open socket; the first message
  // read or the error.
  std::string upgrade_over_open_socket(const FakeWsServer& server, bool on_strand) const {
    return run_sync([&]() -> awaitable<std::string> {
      auto ex = co_await asio::this_coro::executor;
      asio::ip::tcp::socket socket = on_strand ? asio::ip::tcp::socket(asio::make_strand(ex))
                                               : asio::ip::tcp::socket(ex);
      const asio::ip::tcp::endpoint ep(asio::ip::make_address("127.0.0.1"),
                                       static_cast<unsigned short>(server.port()));
      auto [ec] = co_await socket.async_connect(ep, asio::as_tuple(asio::use_awaitable));
      if (ec) co_return ec.message();
      auto ws = co_await WebSocket::connect_over(std::move(socket), server.url("/over"), options());
      if (!ws) co_return ws.error();
      auto r = co_await (*ws)->read(10s, {});
      if (!r) co_return r.error();
      co_return r->data;
    }());
  }

  static TestCa* ca_;
};

TestCa* WebSocketTest::ca_ = nullptr;

TEST_P(WebSocketTest, ExchangesTextAndBinaryAndSeesThePeersClose) {
  auto server = start_server();
  const std::string bytes("\x00\x01\xfe\xff", 4);
  server->script({WsAction::await_frames(2), WsAction::text("hello"), WsAction::binary(bytes),
                  WsAction::close(4001, "bye")});
  auto opts = options();
  opts.headers = {{"X-Client", "tarvine"}};
  struct Seen {
    std::vector<Result<WsMessage>> reads;
    std::string error;
  };
  auto seen = run_sync([&]() -> awaitable<Seen> {
    Seen out;
    auto ws = co_await WebSocket::connect(server->url("/feed?version=2"), opts);
    if (!ws) {
      out.error = ws.error();
      co_return out;
    }
    auto s1 = co_await (*ws)->send_text("subscribe");
    auto s2 = co_await (*ws)->send_binary(bytes);
    if (!s1 || !s2) out.error = "send failed";
    for (int i = 0; i < 4; ++i) out.reads.push_back(co_await (*ws)->read(10s, {}));
    co_return out;
  }());
  ASSERT_EQ(seen.error, "");
  ASSERT_EQ(seen.reads.size(), 4u);
  ASSERT_TRUE(seen.reads[0].ok()) << seen.reads[0].error();
  EXPECT_EQ(seen.reads[0]->kind, Kind::Text);
  EXPECT_EQ(seen.reads[0]->data, "hello");
  ASSERT_TRUE(seen.reads[1].ok());
  EXPECT_EQ(seen.reads[1]->kind, Kind::Binary);
  EXPECT_EQ(seen.reads[1]->data, bytes);
  for (int i : {2, 3}) {  // a closed socket stays closed
    ASSERT_TRUE(seen.reads[i].ok()) << seen.reads[i].error();
    EXPECT_EQ(seen.reads[i]->kind, Kind::Closed);
    EXPECT_EQ(seen.reads[i]->close_code, 4001);
    EXPECT_EQ(seen.reads[i]->close_reason, "bye");
  }
  auto conns = server->connections();
  ASSERT_EQ(conns.size(), 1u);
  EXPECT_EQ(conns[0].target, "/feed?version=2");
  EXPECT_EQ(conns[0].header("X-Client"), "tarvine");
  ASSERT_EQ(conns[0].frames.size(), 2u);
  EXPECT_TRUE(conns[0].frames[0].text);
  EXPECT_EQ(conns[0].frames[0].data, "subscribe");
  EXPECT_FALSE(conns[0].frames[1].text);
  EXPECT_EQ(conns[0].frames[1].data, bytes);
}

TEST_P(WebSocketTest, AnswersPingsAndCountsPongs) {
  auto server = start_server();
  server->script({WsAction::ping("srv")});
  auto result = run_sync([&]() -> awaitable<std::string> {
    auto ws = co_await WebSocket::connect(server->url(), options());
    if (!ws) co_return ws.error();
    auto pinged = co_await (*ws)->ping("cli");
    if (!pinged) co_return pinged.error();
    // Control frames are handled while a read is outstanding.
    for (int i = 0; i < 200 && (*ws)->pongs_received() == 0; ++i) {
      auto r = co_await (*ws)->read(20ms, {});
      if (!r || r->kind != Kind::Timeout) co_return "unexpected read result";
    }
    if ((*ws)->pongs_received() == 0) co_return "no pong";
    co_await (*ws)->close();
    co_return "";
  }());
  EXPECT_EQ(result, "");
  EXPECT_TRUE(server->wait_until([](const std::vector<WsConnectionRecord>& c) {
    return !c.empty() && c[0].pongs >= 1 && c[0].pings >= 1 && c[0].client_closed;
  }));
  EXPECT_EQ(server->connections().at(0).client_close_code, 1000);
}

TEST_P(WebSocketTest, ReadTimesOutWithoutLosingTheNextMessage) {
  auto server = start_server();
  server->script({WsAction::await_frames(1), WsAction::text("late")});
  auto kinds = run_sync([&]() -> awaitable<std::vector<std::string>> {
    std::vector<std::string> out;
    auto ws = co_await WebSocket::connect(server->url(), options());
    if (!ws) co_return std::vector<std::string>{ws.error()};
    for (int i = 0; i < 3; ++i) {
      auto r = co_await (*ws)->read(30ms, {});
      out.push_back(r && r->kind == Kind::Timeout ? "timeout" : "other");
    }
    auto sent = co_await (*ws)->send_text("go");
    if (!sent) out.push_back(sent.error());
    auto r = co_await (*ws)->read(10s, {});
    out.push_back(r && r->kind == Kind::Text ? r->data : "missing");
    co_return out;
  }());
  EXPECT_EQ(kinds, (std::vector<std::string>{"timeout", "timeout", "timeout", "late"}));
}

TEST_P(WebSocketTest, RaisedStopFlagAbandonsTheRead) {
  auto server = start_server();
  auto runtime = Runtime::create(2, 1);
  ASSERT_TRUE(runtime.ok());
  auto got = run_sync([&]() -> awaitable<std::vector<std::string>> {
    std::vector<std::string> out;
    auto ws = co_await WebSocket::connect(server->url(), options());
    if (!ws) co_return std::vector<std::string>{ws.error()};
    auto raised = make_stop_flag();
    raise(raised);
    auto first = co_await (*ws)->read(10s, raised);
    out.push_back(first && first->kind == Kind::Stopped ? "stopped" : "other");
    // Raised from another thread while the read waits.
    auto later = make_stop_flag();
    (*runtime)->spawn([](StopFlag flag) -> awaitable<void> {
      asio::steady_timer t(co_await asio::this_coro::executor, 50ms);
      co_await t.async_wait(asio::use_awaitable);
      raise(flag);
    }(later));
    auto second = co_await (*ws)->read(60s, later);
    out.push_back(second && second->kind == Kind::Stopped ? "stopped" : "other");
    co_return out;
  }());
  EXPECT_EQ(got, (std::vector<std::string>{"stopped", "stopped"}));
}

TEST_P(WebSocketTest, DroppedConnectionIsAnErrorNotAClose) {
  auto server = start_server();
  server->script({WsAction::drop()});
  auto got = run_sync([&]() -> awaitable<std::vector<std::string>> {
    std::vector<std::string> out;
    auto ws = co_await WebSocket::connect(server->url(), options());
    if (!ws) co_return std::vector<std::string>{ws.error()};
    for (int i = 0; i < 2; ++i) {
      auto r = co_await (*ws)->read(10s, {});
      out.push_back(r.ok() ? "message" : "error");
    }
    co_return out;
  }());
  EXPECT_EQ(got, (std::vector<std::string>{"error", "error"}));
}

TEST_P(WebSocketTest, RefusedUpgradeReportsTheHttpStatus) {
  auto server = start_server();
  server->reject_with(403);
  auto error = run_sync([&]() -> awaitable<std::string> {
    auto ws = co_await WebSocket::connect(server->url("/?token=secret"), options());
    co_return ws.ok() ? std::string("connected") : ws.error();
  }());
  EXPECT_EQ(error, "HTTP error: 403 Forbidden");
}

// A socket on a strand is used as it is (the proxy tunnel hands its socket
// over so); one on a plain executor is first moved onto a strand of the
// WebSocket's own.
TEST_P(WebSocketTest, UpgradesOverAnAlreadyOpenConnection) {
  auto server = start_server();
  server->script({WsAction::text("tunnelled")});
  EXPECT_EQ(upgrade_over_open_socket(*server, true), "tunnelled");
  ASSERT_EQ(server->connections().size(), 1u);
  EXPECT_EQ(server->connections()[0].target, "/over");
}

TEST_P(WebSocketTest, UpgradesOverAnOpenConnectionOfAPlainExecutor) {
  if (fakes::running_under_wine()) {
    GTEST_SKIP() << "moving a socket onto the WebSocket's strand needs it to leave its completion "
                    "port, which Wine 8 cannot do (no FileReplaceCompletionInformation)";
  }
  auto server = start_server();
  server->script({WsAction::text("tunnelled")});
  EXPECT_EQ(upgrade_over_open_socket(*server, false), "tunnelled");
  ASSERT_EQ(server->connections().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(PlainAndTls, WebSocketTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "Tls" : "Plain"; });

TEST(WebSocketTls, RefusesCertificatesFromUntrustedAuthorities) {
  auto ca = TestCa::create("Tarvine Test CA");
  auto stranger = TestCa::create("Untrusted CA");
  ASSERT_TRUE(ca.ok() && stranger.ok());
  auto server = FakeWsServer::start_tls(**ca);
  ASSERT_TRUE(server.ok());
  WsOptions wrong;
  wrong.extra_ca_file = (*stranger)->ca_cert_file().string();
  for (const auto& opts : {WsOptions{}, wrong}) {
    auto error = run_sync([&]() -> awaitable<std::string> {
      auto ws = co_await WebSocket::connect((*server)->url(), opts);
      co_return ws.ok() ? std::string("connected") : ws.error();
    }());
    EXPECT_NE(error.find("certificate verify failed"), std::string::npos) << error;
  }
  EXPECT_TRUE((*server)->connections().empty()) << "no upgrade went over an untrusted link";
}

TEST(WebSocketConnect, TimesOutOnASilentPeerAndFailsOnRefusal) {
  // A listener that never answers: the kernel accepts, nobody speaks.
  asio::io_context io;
  asio::ip::tcp::acceptor silent(io, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  const auto port = silent.local_endpoint().port();
  WsOptions quick;
  quick.timeout = 200ms;
  auto error = run_sync([&]() -> awaitable<std::string> {
    auto ws = co_await WebSocket::connect("ws://127.0.0.1:" + std::to_string(port) + "/", quick);
    co_return ws.ok() ? std::string("connected") : ws.error();
  }());
  EXPECT_EQ(error, "WebSocket connection timed out");

  silent.close();
  auto refused = run_sync([&]() -> awaitable<std::string> {
    auto ws = co_await WebSocket::connect("ws://127.0.0.1:" + std::to_string(port) + "/?token=secret", quick);
    co_return ws.ok() ? std::string("connected") : ws.error();
  }());
  EXPECT_NE(refused, "connected");
  EXPECT_EQ(refused.find("secret"), std::string::npos);
}

}  // namespace
}  // namespace tarvine

namespace tarvine {
namespace {

TEST(FakeWsServer, EachConnectionCanHaveItsOwnScript) {
  auto server = FakeWsServer::start();
  ASSERT_TRUE(server.ok());
  (*server)->script_each({{WsAction::drop()}, {WsAction::text("second")}});
  auto got = run_sync([&]() -> awaitable<std::vector<std::string>> {
    std::vector<std::string> out;
    for (int attempt = 0; attempt < 3; ++attempt) {
      auto ws = co_await WebSocket::connect((*server)->url());
      if (!ws) co_return std::vector<std::string>{ws.error()};
      auto r = co_await (*ws)->read(10s, {});
      out.push_back(r.ok() ? r->data : "error");
    }
    co_return out;
  }());
  EXPECT_EQ(got, (std::vector<std::string>{"error", "second", "second"}));
  EXPECT_EQ((*server)->connections().size(), 3u);
}

}  // namespace
}  // namespace tarvine
