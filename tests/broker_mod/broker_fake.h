/*
 * Starts a runtime and a loopback HTTP server for each test and fills in endpoints with the
 * server's address. A test scripts its answers with reply(), passes runtime and endpoints to the
 * client code, and can read the received requests from server.
 */
#pragma once
// One fake HTTP server on 127.0.0.1 that stands in for every broker host,
// and a runtime whose blocking pool runs the HTTP client.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/net/endpoints.h"
#include "core/runtime/runtime.h"
#include "tests/fakes/fake_http_server.h"

namespace tarvine::testing_support {

class BrokerFake : public ::testing::Test {
 protected:
  void SetUp() override {
    auto rt = Runtime::create(1, 2);
    ASSERT_TRUE(rt.ok()) << rt.error();
    runtime = std::move(*rt);
    auto srv = fakes::FakeHttpServer::start();
    ASSERT_TRUE(srv.ok()) << srv.error();
    server = std::move(*srv);
    const std::string base = server->base_url();
    endpoints.dhan_auth_host = base;
    // DhanHQ and mStock bases carry a path prefix, so replies for them must be scripted with it.
    endpoints.dhan_rest_base = base + "/v2";
    endpoints.fyers_api_host = base;
    endpoints.upstox_api_host = base;
    endpoints.kite_api_base = base;
    endpoints.kite_login_host = base;
    endpoints.mstock_api_base = base + "/openapi/typeb";
    endpoints.aliceblue_api_base = base;
    endpoints.aliceblue_login_host = base;
  }
  void TearDown() override {
    // TearDown also runs when SetUp stopped at a failed assertion, so either pointer may still be
    // null.
    if (server) server->stop();
    if (runtime) runtime->stop();
  }

  // Scripts one JSON reply; the path must include any base prefix.
  void reply(const std::string& method, const std::string& path, int status, std::string body) {
    fakes::ScriptedReply r;
    r.status = status;
    r.body = std::move(body);
    r.content_type = "application/json";
    server->script(method, path, std::move(r));
  }

  std::unique_ptr<Runtime> runtime;
  std::unique_ptr<fakes::FakeHttpServer> server;
  BrokerEndpoints endpoints;
};

}  // namespace tarvine::testing_support
