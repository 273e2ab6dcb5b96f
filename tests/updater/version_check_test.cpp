// The version check against the fake platform on 127.0.0.1.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/runtime/runtime.h"
#include "core/updater/version_check.h"
#include "tests/fakes/fake_http_server.h"
#include "tests/fakes/test_ca.h"

namespace tarvine {
namespace {

constexpr const char* kPath = "/api/auth/feed-client/version";

// Keeps the arguments of one callback, so that a test can look at them after the check has ended.
struct Notice {
  VersionNoticeKind kind;
  VersionInfo info;
};

// Each test gets its own runtime and plain HTTP server. Members are destroyed in reverse order, so
// server_ goes before runtime_.
class VersionCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    auto rt = Runtime::create(1, 2);
    ASSERT_TRUE(rt.ok());
    runtime_ = std::move(*rt);
    auto server = fakes::FakeHttpServer::start();
    ASSERT_TRUE(server.ok()) << server.error();
    server_ = std::move(*server);
  }

  // Runs one check to its end and returns what it reported. The callback writes to a local vector
  // by reference, so the check must be finished before this returns, which is why it goes through
  // run_sync. An empty result does not tell why nothing was reported.
  std::vector<Notice> check(const std::string& url, VersionCheckOptions options = {}) {
    std::vector<Notice> notices;
    run_sync(check_for_update(
        *runtime_, url, [&](VersionNoticeKind k, VersionInfo i) { notices.push_back({k, i}); },
        options));
    return notices;
  }

  std::unique_ptr<Runtime> runtime_;
  std::unique_ptr<fakes::FakeHttpServer> server_;
};

TEST_F(VersionCheck, RequestCarriesTheRunningVersion) {
  server_->script("GET", "/tenant" + std::string(kPath),
                  {200, {}, R"({"latest_version":"1.2.0","update_available":true})",
                   "application/json"});
  // The spaces in front and both slashes at the end must be dropped before the path is added, or
  // the request would miss the scripted "/tenant/api/..." path.
  const auto notices = check("  " + server_->base_url() + "/tenant//");
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].kind, VersionNoticeKind::UpdateAvailable);
  EXPECT_EQ(notices[0].info.latest_version, "1.2.0");
  const auto requests = server_->requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  // The running version is spelled out here, so this line has to change whenever the version sent
  // by the client does.
  EXPECT_EQ(requests[0].target, "/tenant/api/auth/feed-client/version?current_version=1.1.1");
  EXPECT_TRUE(requests[0].body.empty());
}

TEST_F(VersionCheck, RepliesDecideTheNotice) {
  struct Case {
    int status;
    const char* body;
    int notices;
    VersionNoticeKind kind;
  };
  // Required wins over available when both are true, and is enough alone. In the array form the
  // third place is available and the fourth required. Any status but 200 in these rows gives no
  // notice even with a good body. Rows with 0 notices leave the kind empty, as it is not compared.
  const Case cases[] = {
      {200, R"({"update_available":true,"update_required":true})", 1,
       VersionNoticeKind::UpdateRequired},
      {200, R"(["2.0.0","",false,true])", 1, VersionNoticeKind::UpdateRequired},
      {200, R"(["2.0.0","",true])", 1, VersionNoticeKind::UpdateAvailable},
      {200, "{}", 0, {}},
      {200, "not json", 0, {}},
      {200, R"({"update_available":true} trailing)", 0, {}},
      {304, R"({"update_available":true})", 0, {}},
      {404, R"({"update_available":true})", 0, {}},
      {500, R"({"update_required":true})", 0, {}},
  };
  for (const Case& c : cases) {
    // A new server for each row keeps the reply scripted for one row from answering another on the
    // same path.
    auto server = fakes::FakeHttpServer::start();
    ASSERT_TRUE(server.ok());
    (*server)->script("GET", kPath, {c.status, {}, c.body, "application/json"});
    const auto notices = check((*server)->base_url());
    // This has to stop the test on a mismatch, because notices[0] is read next and the vector
    // could be empty.
    ASSERT_EQ(static_cast<int>(notices.size()), c.notices) << c.status << " " << c.body;
    if (c.notices) {
      EXPECT_EQ(notices[0].kind, c.kind) << c.body;
    }
  }
}

TEST_F(VersionCheck, ErrorsAreWorded) {
  server_->script("GET", kPath, {404, {}, "{}"});
  // Calls the fetch directly, since its error text does not show through check, which only
  // collects notices.
  auto missing = run_sync(fetch_version_info(*runtime_, server_->base_url()));
  EXPECT_EQ(missing.error(), "Version check returned HTTP 404");
  auto other = fakes::FakeHttpServer::start();
  ASSERT_TRUE(other.ok());
  (*other)->script("GET", kPath, {200, {}, "<html>"});
  auto html = run_sync(fetch_version_info(*runtime_, (*other)->base_url()));
  EXPECT_EQ(html.error(), "Invalid version JSON");
  // Forgets the 404 request from above, which would otherwise make the last expectation fail.
  server_->clear_requests();
  auto ftp = run_sync(fetch_version_info(*runtime_, "ftp://127.0.0.1/"));
  EXPECT_EQ(ftp.error(), "Portal URL must use http or https");
  // An address without a scheme gets a different message from one whose scheme is merely not
  // accepted, like ftp above.
  auto bare = run_sync(fetch_version_info(*runtime_, "127.0.0.1"));
  EXPECT_EQ(bare.error(), "Invalid Tarvine portal URL");
  EXPECT_TRUE(server_->requests().empty());
}

TEST_F(VersionCheck, TimeOutAndClosedPortReportNothing) {
  fakes::ScriptedReply slow{200, {}, R"({"update_required":true})", "application/json"};
  // The reply comes after 3 seconds while the check waits 1. Its body asks for a required update,
  // so a check that waited it out would report a notice and fail the test.
  slow.delay = std::chrono::milliseconds(3000);
  server_->script("GET", kPath, slow);
  VersionCheckOptions quick;
  quick.timeout_secs = 1;
  EXPECT_TRUE(check(server_->base_url(), quick).empty());
  // The address is copied while the server runs; after stop the same port no longer has this
  // server behind it.
  const std::string dead = server_->base_url();
  server_->stop();
  EXPECT_TRUE(check(dead).empty());
}

TEST_F(VersionCheck, HttpsWithTheTestCa) {
  auto ca = fakes::TestCa::create();
  ASSERT_TRUE(ca.ok()) << ca.error();
  auto tls = fakes::FakeHttpServer::start_tls(**ca);
  ASSERT_TRUE(tls.ok()) << tls.error();
  (*tls)->script("GET", kPath, {200, {}, R"({"update_available":true})", "application/json"});
  EXPECT_TRUE(check((*tls)->base_url()).empty());  // not trusted without the CA
  VersionCheckOptions trusted;
  // Server and reply are the same as in the check before, so the CA file alone accounts for the
  // notice.
  trusted.extra_ca_file = (*ca)->ca_cert_file();
  EXPECT_EQ(check((*tls)->base_url(), trusted).size(), 1u);
}

}  // namespace
}  // namespace tarvine
