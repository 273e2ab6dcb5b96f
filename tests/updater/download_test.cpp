// The installer download against fake servers on 127.0.0.1: what reaches
// the disk, what is reported, and that nothing unverified is left to run.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <random>
#include <thread>

#include "core/base/hash.h"
#include "core/runtime/runtime.h"
#include "core/updater/download_installer.h"
#include "core/updater/installer_names.h"
#include "core/updater/silent_launch.h"
#include "core/updater/update_state.h"
#include "tests/fakes/fake_http_server.h"
#include "tests/fakes/test_ca.h"
#include "tests/updater/raw_server.h"

namespace tarvine {
namespace {

namespace fs = std::filesystem;
using Kind = DownloadEvent::Kind;

// Keeps each program with its arguments and starts nothing. The elevated start returns 0, which
// does not count as success (that needs a value above 32), so launches in these tests succeed only
// through start_child, with a writable install folder.
class RecordingStarter final : public InstallerStarter {
 public:
  Status start_child(const fs::path& program, const std::vector<std::string>& arguments) override {
    std::lock_guard lock(mutex);
    // Recorded before the result is chosen, so a start that is made to fail still shows up in the
    // list.
    starts.push_back({program, arguments});
    return fail_start ? Status(fail("denied")) : ok_status();
  }
  std::intptr_t start_elevated(const fs::path&, const std::string&) override { return 0; }

  std::mutex mutex;
  bool fail_start = false;
  std::vector<std::pair<fs::path, std::vector<std::string>>> starts;
};

// Binary mode keeps Windows from translating line ends, which would spoil the comparison with the
// sent body. A file that cannot be opened reads as an empty string.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Gives each test its own folder tree, server and recording starter, all reached through env_. A
// test scripts a reply, describes it with record(), downloads with run(), then looks at events_,
// the folders and the starter.
class Download : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device rd;
    base_ = fs::temp_directory_path() / ("tarvine-download-" + std::to_string(rd()));
    fs::create_directories(base_ / "temp");
    fs::create_directories(base_ / "install");
    env_.temp_folder = base_ / "temp";
    env_.state_path = update_state_path(known_folders_under(base_));
    env_.install_dir = base_ / "install";
    // Reads now_ at each call, so a test moves the time by changing the field.
    env_.now_epoch = [this] { return now_; };
    env_.starter = starter_;
    env_.pid = 4242;
    auto server = fakes::FakeHttpServer::start();
    // A fatal failure in SetUp keeps the test body from running, so tests may use server_ without
    // checking it.
    ASSERT_TRUE(server.ok()) << server.error();
    server_ = std::move(*server);
  }
  void TearDown() override {
    // The error_code form does not throw, so a file that cannot be removed does not fail the test.
    std::error_code ec;
    fs::remove_all(base_, ec);
  }

  // Describes an offer whose digest belongs to the given body, which need not be what the server
  // sends. The blanks around the version and the upper-case digest are deliberate: successful
  // downloads also show that both are normalised before use.
  VersionInfo record(const std::string& url, const std::string& body) const {
    VersionInfo info;
    info.latest_version = " 1.2.0 ";
    info.update_available = true;
    info.download_url = url;
    info.installer_sha256 = ascii_upper_hex(sha256_hex(body));
    return info;
  }
  static std::string ascii_upper_hex(std::string hex) {
    for (char& c : hex) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return hex;
  }

  // Starts with an empty event list, so events_ holds the latest call only. An empty platform
  // means the fixture's own server. Tests with another server pass an address that only has to
  // satisfy the URL policy.
  Status run(const VersionInfo& info, const std::string& platform = "") {
    events_.clear();
    DownloadSink sink = [this](DownloadEvent e) { events_.push_back(std::move(e)); };
    return download_installer(info, platform.empty() ? server_->base_url() : platform,
                              "C:\\AmiBroker", sink, env_);
  }

  // Merges neighbouring events of the same kind, because the number of Downloading reports depends
  // on how the body arrives. Downloading, Downloading, Verifying becomes Downloading, Verifying.
  std::vector<Kind> kinds() const {
    std::vector<Kind> out;
    for (const auto& e : events_) {
      if (out.empty() || out.back() != e.kind) out.push_back(e.kind);
    }
    return out;
  }
  // Nothing of the download in the temp folder.
  bool temp_is_empty() const { return fs::is_empty(base_ / "temp"); }

  fs::path base_;
  UpdaterEnv env_;
  // Shared with env_, so the test can still read the recorded starts after the download has used
  // them.
  std::shared_ptr<RecordingStarter> starter_ = std::make_shared<RecordingStarter>();
  std::int64_t now_ = 1'700'000'000;
  std::unique_ptr<fakes::FakeHttpServer> server_;
  std::vector<DownloadEvent> events_;
};

TEST_F(Download, VerifiedInstallerIsStagedRecordedAndStarted) {
  // The leading MZ is needed to pass the executable check, and the length of 200002 bytes gives
  // the progress report a real total.
  const std::string body = "MZ" + std::string(200000, 'x');
  server_->script("GET", "/dl/setup.exe", {200, {}, body, "application/octet-stream"});
  const VersionInfo info = record(server_->base_url() + "/dl/setup.exe", body);
  ASSERT_TRUE(run(info).ok());

  EXPECT_EQ(kinds(), (std::vector<Kind>{Kind::Downloading, Kind::Verifying, Kind::Launching,
                                        Kind::Launched}));
  // Verifying, Launching and Launched come once each at the end, so the fourth event from the back
  // is the last Downloading one. It must report the full size, or progress would stop short of the
  // end.
  const auto& last_chunk = events_[events_.size() - 4];
  EXPECT_EQ(last_chunk.downloaded, body.size());
  EXPECT_EQ(last_chunk.total, body.size());

  const fs::path staged = base_ / "temp" / "TarvineFeeder-Setup-1.2.0.exe";
  EXPECT_EQ(read_file(staged), body);
  EXPECT_FALSE(fs::exists(base_ / "temp" / "TarvineFeeder-Setup-1.2.0.exe.part"));

  ASSERT_EQ(starter_->starts.size(), 1u);
  EXPECT_EQ(starter_->starts[0].first, staged);
  EXPECT_EQ(starter_->starts[0].second, installer_arguments(4242, base_ / "install", "C:\\AmiBroker"));

  auto state = read_update_state(read_file(*env_.state_path));
  ASSERT_TRUE(state.ok());
  // The state holds the trimmed version and the digest as sha256_hex writes it, although the offer
  // had blanks and upper-case letters. Later comparisons depend on this one form.
  EXPECT_EQ(*state, (UpdateAttemptState{"1.2.0", sha256_hex(body), now_}));

  const auto requests = server_->requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, "/dl/setup.exe");

  // The same installer again within ten minutes: refused before any request.
  now_ += 599;
  // 599 seconds after the attempt is still one second inside the ten minutes. The request count
  // below stays at one, which shows that the state file was consulted before the network.
  EXPECT_EQ(run(info).error(),
            "Auto-update to v1.2.0 was recently attempted. Please run the manual installer.");
  EXPECT_EQ(server_->requests().size(), 1u);
}

TEST_F(Download, RefusalsBeforeTheRequest) {
  const std::string body = "MZ-body";
  const std::string good = server_->base_url() + "/s.exe";
  struct Case {
    std::string url;
    std::string digest;
    std::string message;
  };
  // With the real port, the localhost address would normally reach this same server, so an empty
  // request list shows that the policy stopped it. Over http the host must match the platform's,
  // and localhost is not the text 127.0.0.1.
  const std::string port = std::to_string(server_->port());
  const Case cases[] = {
      {"http://localhost:" + port + "/s.exe", sha256_hex(body),
       "Blocked unsafe installer download URL from server policy."},
      {"file:///tmp/s.exe", sha256_hex(body),
       "Blocked unsafe installer download URL from server policy."},
      {good, sha256_hex(body).substr(1),
       "Installer SHA-256 checksum unavailable — please download manually from your browser."},
      {good, sha256_hex(body) + "0",
       "Installer SHA-256 checksum unavailable — please download manually from your browser."},
      {good, "g" + sha256_hex(body).substr(1),
       "Installer SHA-256 checksum unavailable — please download manually from your browser."},
  };
  for (const Case& c : cases) {
    VersionInfo info = record(c.url, body);
    // Replaces the good digest with the broken one: 63 digits, 65 digits, or 64 characters
    // starting with a g.
    info.installer_sha256 = c.digest;
    EXPECT_EQ(run(info).error(), c.message) << c.url;
  }
  EXPECT_TRUE(server_->requests().empty());
  EXPECT_TRUE(temp_is_empty());
  EXPECT_TRUE(starter_->starts.empty());
}

TEST_F(Download, BadRepliesAndBodiesLeaveNothingRunnable) {
  const std::string exe = "MZ" + std::string(1000, 'q');
  struct Case {
    int status;
    std::string body;
    // Where it equals the body, the digest is right and only the status or the MZ check can fail.
    // The last case has a good header and promises the digest of one more byte, so only the digest
    // check can fail.
    std::string digest_of;  // what the record promises
    std::optional<std::uint64_t> size;
    std::string message;
  };
  const Case cases[] = {
      {404, exe, exe, {}, "Installer download returned HTTP 404"},
      {302, exe, exe, {}, "Installer download returned HTTP 302"},  // no Location: not followed
      {200, "PK" + std::string(1000, 'q'), "PK" + std::string(1000, 'q'), {},
       "Downloaded file is not a valid Windows executable."},
      {200, "M", "M", {}, "Downloaded file is not a valid Windows executable."},
      {200, "", "", {}, "Downloaded file is not a valid Windows executable."},
      {200, exe, exe + "!", {},
       "Installer SHA-256 verification failed. Aborting update for safety."},
  };
  for (const Case& c : cases) {
    // A new server for each case keeps the replies for the same path apart. The platform is still
    // the fixture's server on another port, which the policy accepts because it compares hosts
    // without ports.
    auto server = fakes::FakeHttpServer::start();
    ASSERT_TRUE(server.ok());
    (*server)->script("GET", "/s.exe", {c.status, {}, c.body, "application/octet-stream"});
    VersionInfo info = record((*server)->base_url() + "/s.exe", c.digest_of);
    info.installer_size_bytes = c.size;
    EXPECT_EQ(run(info).error(), c.message) << c.status << " " << c.body.substr(0, 2);
    EXPECT_TRUE(temp_is_empty()) << c.message;
  }
  EXPECT_TRUE(starter_->starts.empty());
  // No attempt is recorded for a file that failed its checks, so a later try is not refused as
  // recently attempted.
  EXPECT_FALSE(fs::exists(*env_.state_path));
}

TEST_F(Download, TotalComesFromTheReplyElseTheRecord) {
  const std::string body = "MZ" + std::string(300000, 'z');
  const auto byte_at = [&body](std::uint64_t i) { return body[i]; };
  struct Case {
    std::optional<std::uint64_t> record_size;
    std::optional<std::uint64_t> expected_total;
  };
  const Case cases[] = {{std::nullopt, std::nullopt}, {12345, 12345}};
  for (const Case& c : cases) {
    // The reply has no Content-Length and ends when the connection closes, so the total can come
    // only from the record. The recorded 12345 is far from the real 300002 bytes and the download
    // still succeeds: that size serves the progress report only.
    test::RawServer raw("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n", body.size(), byte_at);
    VersionInfo info = record(raw.url("/s.exe"), body);
    info.installer_size_bytes = c.record_size;
    std::error_code ec;
    // Both cases offer the same version and digest at the same time. Without removing the state,
    // the second would be refused as recently attempted.
    fs::remove(*env_.state_path, ec);
    ASSERT_TRUE(run(info, "http://127.0.0.1:1").ok());
    ASSERT_FALSE(events_.empty());
    for (const auto& e : events_) {
      if (e.kind == Kind::Downloading) {
        EXPECT_EQ(e.total, c.expected_total);
      }
    }
  }
}

TEST_F(Download, StreamingFailuresDeleteThePartFile) {
  const auto x = [](std::uint64_t i) { return i == 0 ? 'M' : i == 1 ? 'Z' : 'x'; };
  {
    // 150 MB is 157286400 bytes and the header announces one more. The server sends no body, so
    // the refusal rests on the header alone and comes before the first event.
    test::RawServer raw("HTTP/1.1 200 OK\r\nContent-Length: 157286401\r\n\r\n", 0, x);
    const auto error = run(record(raw.url("/s.exe"), "MZ"), "http://127.0.0.1:1").error();
    EXPECT_EQ(error, "Installer exceeds maximum allowed size (150 MB).");
    EXPECT_TRUE(events_.empty());
  }
  {
    // The reply promises 100000 bytes and stops after 5000. Only the start of the message is
    // compared, because the rest depends on the transport error.
    test::RawServer raw("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n", 5000, x);
    const auto error = run(record(raw.url("/s.exe"), "MZ"), "http://127.0.0.1:1").error();
    EXPECT_EQ(error.rfind("Download interrupted: ", 0), 0u) << error;
    EXPECT_TRUE(temp_is_empty());
  }
  {
    // Relies on nothing listening on port 1, so that the connection itself fails.
    VersionInfo info = record("http://127.0.0.1:1/s.exe", "MZ");
    EXPECT_EQ(run(info, "http://127.0.0.1:1").error(), "Failed to download installer");
  }
  {
    // The reply and its digest are good, so only creating the file can fail. The change to env_
    // lasts until the end of the test, so this block has to stay last.
    env_.temp_folder = base_ / "no-such-folder";
    test::RawServer raw("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n", 2, x);
    EXPECT_EQ(run(record(raw.url("/s.exe"), "MZ"), "http://127.0.0.1:1").error(),
              "Failed to create temporary installer file");
  }
}

TEST_F(Download, SizeLimitIsExactOnTheStream) {
  const auto x = [](std::uint64_t i) { return i == 0 ? 'M' : i == 1 ? 'Z' : 'x'; };
  {
    // No length is announced, so the excess of one byte can be found only by counting what
    // arrives.
    test::RawServer raw("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n", kInstallerSizeLimit + 1, x);
    EXPECT_EQ(run(record(raw.url("/s.exe"), "MZ"), "http://127.0.0.1:1").error(),
              "Downloaded installer exceeded 150 MB limit.");
    EXPECT_TRUE(temp_is_empty());
    // Where the last report falls depends on how the body arrives in pieces;
    // it never counts past the limit.
    ASSERT_FALSE(events_.empty());
    EXPECT_LE(events_.back().downloaded, kInstallerSizeLimit);
  }
  {
    Sha256 hash;
    std::string chunk;
    // Hashes the expected body in pieces of 65536 bytes instead of holding 150 MB in memory. The
    // inner loop advances i, which is why the outer one has no step.
    for (std::uint64_t i = 0; i < kInstallerSizeLimit;) {
      chunk.clear();
      for (; i < kInstallerSizeLimit && chunk.size() < 65536; ++i) chunk.push_back(x(i));
      hash.update(chunk);
    }
    test::RawServer raw("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n", kInstallerSizeLimit, x);
    VersionInfo info = record(raw.url("/s.exe"), "");
    // Takes the place of the empty body's digest from record(), so the file of exactly the limit
    // passes verification.
    info.installer_sha256 = hash.finish_hex();
    ASSERT_TRUE(run(info, "http://127.0.0.1:1").ok());
    EXPECT_EQ(fs::file_size(base_ / "temp" / "TarvineFeeder-Setup-1.2.0.exe"), kInstallerSizeLimit);
  }
}

TEST_F(Download, HttpsIsVerifiedAgainstTrustedRoots) {
  auto ca = fakes::TestCa::create();
  ASSERT_TRUE(ca.ok()) << ca.error();
  auto tls = fakes::FakeHttpServer::start_tls(**ca);
  ASSERT_TRUE(tls.ok()) << tls.error();
  const std::string body = "MZ over TLS";
  (*tls)->script("GET", "/s.exe", {200, {}, body, "application/octet-stream"});
  const VersionInfo info = record((*tls)->base_url() + "/s.exe", body);
  // The server's certificate comes from a test authority the system does not know, so the first
  // run must fail. The second differs only in extra_ca_file. The https installer may be on another
  // host than the platform, and the failed run leaves no record that would block the next.
  EXPECT_EQ(run(info, "https://portal.example").error(), "Failed to download installer");
  EXPECT_TRUE(temp_is_empty());
  env_.extra_ca_file = (*ca)->ca_cert_file();
  ASSERT_TRUE(run(info, "https://portal.example").ok());
  EXPECT_EQ(kinds().back(), Kind::Launched);
}

TEST_F(Download, LaunchFailureKeepsTheStagedFileAndTheRecord) {
  const std::string body = "MZ launch";
  server_->script("GET", "/s.exe", {200, {}, body, "application/octet-stream"});
  starter_->fail_start = true;
  VersionInfo info = record(server_->base_url() + "/s.exe", body);
  // An empty version falls back to 1.1.1, which then appears in the staged name and in the record.
  info.latest_version = "";
  EXPECT_EQ(run(info).error(), "Failed to launch silent update installer");
  EXPECT_EQ(kinds().back(), Kind::Launching);
  EXPECT_TRUE(fs::exists(base_ / "temp" / "TarvineFeeder-Setup-1.1.1.exe"));
  // The attempt is written down before the start, so it counts as recent even though the installer
  // never ran.
  EXPECT_TRUE(was_recently_attempted(env_.state_path, "1.1.1", sha256_hex(body), now_));
}

TEST_F(Download, TaskSendsOneFailureWithTheManualAddressWhenAllowed) {
  auto rt = Runtime::create(1, 2);
  ASSERT_TRUE(rt.ok());
  struct Case {
    std::string url;
    std::string manual;
  };
  const std::string port = std::to_string(server_->port());
  // The manual address is offered only if the URL passes the policy. The first one does and comes
  // back unchanged, with its leading blank, while localhost does not match the platform's host and
  // gives an empty address.
  const Case cases[] = {
      {" http://127.0.0.1:" + port + "/missing.exe", " http://127.0.0.1:" + port + "/missing.exe"},
      {"http://localhost:" + port + "/s.exe", ""},
  };
  for (const Case& c : cases) {
    std::vector<DownloadEvent> got;
    std::mutex m;
    DownloadSink sink = [&](DownloadEvent e) {
      // The lock allows the sink to be called on a thread other than the test's. run_sync returns
      // once the task is done, so the captured locals outlive it.
      std::lock_guard lock(m);
      got.push_back(std::move(e));
    };
    run_sync(update_download_task(**rt, record(c.url, "MZ"), server_->base_url(), "", sink, env_));
    ASSERT_EQ(got.size(), 1u) << c.url;
    EXPECT_EQ(got[0].kind, Kind::Failed);
    EXPECT_EQ(got[0].download_url, c.manual);
    EXPECT_FALSE(got[0].message.empty());
  }
}

}  // namespace
}  // namespace tarvine
