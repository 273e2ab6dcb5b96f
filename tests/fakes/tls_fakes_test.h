#pragma once
// A test fixture with a test CA, a TLS WebSocket fake and an HTTP fake on
// 127.0.0.1: the servers a broker stream talks to.

#include <gtest/gtest.h>

#include <memory>

#include "tests/fakes/fake_http_server.h"
#include "tests/fakes/fake_ws_server.h"
#include "tests/fakes/test_ca.h"

namespace tarvine::fakes {

class TlsFakesTest : public ::testing::Test {
 protected:
  // The HTTP fake speaks TLS unless the broker's REST side under test is plain.
  explicit TlsFakesTest(bool http_over_tls = true) : http_over_tls_(http_over_tls) {}

  void SetUp() override {
    auto ca = TestCa::create();
    ASSERT_TRUE(ca) << ca.error();
    ca_ = std::move(*ca);
    auto ws = FakeWsServer::start_tls(*ca_);
    ASSERT_TRUE(ws) << ws.error();
    ws_ = std::move(*ws);
    auto http = http_over_tls_ ? FakeHttpServer::start_tls(*ca_) : FakeHttpServer::start();
    ASSERT_TRUE(http) << http.error();
    http_ = std::move(*http);
  }

  std::unique_ptr<TestCa> ca_;
  std::unique_ptr<FakeWsServer> ws_;
  std::unique_ptr<FakeHttpServer> http_;

 private:
  bool http_over_tls_;
};

}  // namespace tarvine::fakes
