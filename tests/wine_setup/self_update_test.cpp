// The self-update end to end under Wine: an installed TarvineFeeder.exe asks
// a loopback HTTPS stand-in for the platform (its test CA trusted through
// the prefix's Windows certificate store, as a user's own roots are), which
// announces a setup program whose packed feeder differs from the installed
// one. The feeder downloads and verifies it, starts it silently with
// --wait-pid and --launch and exits; the setup waits for it, installs, and
// starts the new feeder, which finds update_state.json and clears it.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "core/base/hash.h"
#include "core/config/config_codec.h"
#include "tests/fakes/fake_http_server.h"
#include "tests/fakes/test_ca.h"
#include "tests/wine_setup/setup_checks.h"
#include "tests/wine_setup/x_display.h"

namespace tarvine::wine_test {
namespace {

using namespace std::chrono_literals;
using fakes::FakeHttpServer;
using fakes::ScriptedReply;
using fakes::TestCa;

const char* kVersionPath = "/api/auth/feed-client/version";
const char* kDownloadPath = "/download/TarvineFeeder-Setup-1.1.1.exe";
constexpr std::size_t kTrailerSize = 217;

// A second setup program: the same program part, a feeder that differs by
// trailing bytes (a PE file runs with them), packed by the build's own step.
struct NewSetup {
  fs::path setup, feeder;
};

Result<NewSetup> pack_new_setup(const WinePrograms& programs, const fs::path& folder) {
  const std::string old_setup = read_file(programs.setup);
  if (old_setup.size() < kTrailerSize) return fail("the setup has no payload");
  const std::string trailer = old_setup.substr(old_setup.size() - kTrailerSize);
  const auto at = trailer.find(" start=");
  if (at == std::string::npos) return fail("the setup's trailer names no start");
  const std::size_t start = std::stoull(trailer.substr(at + 7, 20));
  fs::create_directories(folder);
  NewSetup out{folder / "TarvineFeeder-Setup.exe", folder / "TarvineFeeder.exe"};
  write_file(folder / "program.exe", std::string_view(old_setup).substr(0, start));
  write_file(out.feeder, read_file(programs.feeder) + "\nTARVINE-TEST: the feeder of the update\n");
  const std::vector<std::string> argv = {
      TARVINE_CMAKE_COMMAND,
      "-DPROGRAM=" + (folder / "program.exe").string(),
      "-DOUT=" + out.setup.string(),
      "-DPART1=TarvineFeeder.exe=" + out.feeder.string(),
      "-DPART2=TarvineDataPlugin_x64.dll=" + programs.plugin_x64.string(),
      "-DPART3=TarvineDataPlugin_x86.dll=" + programs.plugin_x86.string(),
      "-DPART4=tarvine.ico=" + programs.icon.string(),
      "-P",
      TARVINE_PACK_SCRIPT,
  };
  auto packing = Child::start(argv, {"PATH=/usr/bin:/bin"}, folder / "pack.out");
  if (!packing) return std::move(packing).take_error();
  if ((*packing)->wait(120s) != std::optional<int>(0)) return fail("packing failed: " + (*packing)->output());
  return out;
}

std::string version_record(const std::string& base, const std::string& digest, std::size_t size) {
  return fmt::format(
      R"({{"latest_version":"1.1.1","min_version":"1.0.0","update_available":true,"update_required":false,)"
      R"("reason_code":null,"detail":"A test build","current_version":"1.1.1","download_url":"{}{}",)"
      R"("installer_sha256":"{}","installer_size_bytes":{},"release_notes":"The feeder of the update"}})",
      base, kDownloadPath, digest, size);
}

std::string config_text(const std::string& platform) {
  AppConfig config = default_app_config();
  config.amibroker_path = "C:\\AmiBroker64";
  config.tarvine_platform_url = platform;
  auto text = render_app_config(config);
  return text.ok() ? *text : std::string();
}

std::size_t count_requests(const FakeHttpServer& server, const std::string& path) {
  std::size_t n = 0;
  for (const auto& r : server.requests()) n += r.path == path;
  return n;
}

// An installed feeder pointed at the fake platform, running on its own display.
class WineSelfUpdate : public ::testing::Test {
 protected:
  void SetUp() override {
    auto found = WinePrograms::from_environment();
    if (!found) GTEST_SKIP() << found.error();
    programs_ = *found;
    prefix_ = fresh_prefix(programs_);
    ASSERT_TRUE(prefix_);
    auto x = XServer::start(prefix_->root() / "x", 1600, 1000);
    ASSERT_TRUE(x.ok()) << x.error();
    x_ = std::move(*x);
    prefix_->set_display(x_->name());
    ASSERT_TRUE(prefix_->install_tasklist_stand_in(programs_.probe).ok());

    auto ca = TestCa::create("Tarvine Update Test CA");
    ASSERT_TRUE(ca.ok()) << ca.error();
    ca_ = std::move(*ca);
    write_file(prefix_->unix_path("C:\\tarvine-probe\\ca.pem"), ca_->ca_cert_pem());
    auto trusted = probe(*prefix_, {"trust", "C:\\tarvine-probe\\ca.pem"});
    ASSERT_TRUE(trusted.ok()) << trusted.error();

    make_amibroker(*prefix_, "C:\\AmiBroker64", "pe_x64.exe");
    const std::string setup = place_setup(*prefix_, programs_.setup);
    auto installed = prefix_->run({setup, "/S", "--amibroker-dir", "C:\\AmiBroker64"});
    ASSERT_TRUE(installed.ok()) << installed.error();
    folder_ = default_install_dir(*prefix_);
    ASSERT_TRUE(fs::exists(prefix_->unix_path(folder_ + "\\TarvineFeeder.exe")));
    // An older plugin in AmiBroker, which the update must replace.
    write_file(prefix_->unix_path("C:\\AmiBroker64\\Plugins\\TarvineDataPlugin.dll"), "MZ an older plugin");

    auto packed = pack_new_setup(programs_, prefix_->root() / "new-setup");
    ASSERT_TRUE(packed.ok()) << packed.error();
    new_ = *packed;
    auto server = FakeHttpServer::start_tls(*ca_);
    ASSERT_TRUE(server.ok()) << server.error();
    server_ = std::move(*server);
    write_file(prefix_->unix_path(data_folder(*prefix_) + "\\config.json"), config_text(server_->base_url()));
  }

  // The platform's answer to the version check; with `once`, later checks
  // find nothing new.
  void offer(const std::string& digest, std::size_t size, bool once) {
    ScriptedReply record;
    record.content_type = "application/json";
    record.body = version_record(server_->base_url(), digest, size);
    server_->script("GET", kVersionPath, record);
    if (!once) return;
    ScriptedReply nothing;
    nothing.content_type = "application/json";
    nothing.body = "{}";
    server_->script("GET", kVersionPath, nothing);
  }
  // The next download's body (downloads get them in order).
  void serve(const std::string& body) {
    ScriptedReply download;
    download.content_type = "application/octet-stream";
    download.body = body;
    server_->script("GET", kDownloadPath, download);
  }

  Result<std::unique_ptr<Child>> start_feeder() { return prefix_->start({folder_ + "\\TarvineFeeder.exe"}, "feeder"); }

  fs::path state_file() const { return prefix_->unix_path(data_folder(*prefix_) + "\\update_state.json"); }
  fs::path staged(const std::string& suffix = "") const {
    return prefix_->unix_path(prefix_->profile() + "\\Temp\\TarvineFeeder-Setup-1.1.1.exe" + suffix);
  }

  WinePrograms programs_;
  std::unique_ptr<WinePrefix> prefix_;
  std::unique_ptr<XServer> x_;
  std::unique_ptr<TestCa> ca_;
  std::unique_ptr<FakeHttpServer> server_;
  NewSetup new_;
  std::string folder_;
};

TEST_F(WineSelfUpdate, DownloadsVerifiesAndInstallsTheNewFeederWhichReportsTheCompletedUpdate) {
  const std::string body = read_file(new_.setup);
  const std::string digest = sha256_hex(body);
  offer(digest, body.size(), true);
  serve(body);

  auto old_feeder = start_feeder();
  ASSERT_TRUE(old_feeder.ok()) << old_feeder.error();
  ASSERT_TRUE(wait_until([&] { return count_requests(*server_, kVersionPath) >= 1; }, 90s))
      << "no version check reached the platform over TLS (its CA is trusted through the Windows store only)";
  // The attempt record is written just before the setup starts and cleared
  // by the new feeder: catch it while it is there.
  std::string record;
  const bool exited = wait_until(
      [&] {
        if (record.empty() && fs::exists(state_file())) record = read_file(state_file());
        return !(*old_feeder)->running();
      },
      180s);
  ASSERT_TRUE(exited) << "the old feeder did not hand over: " << (*old_feeder)->output();
  EXPECT_EQ(count_requests(*server_, kDownloadPath), 1u);
  const auto versions = server_->requests();
  ASSERT_FALSE(versions.empty());
  EXPECT_EQ(versions.front().path, kVersionPath);
  EXPECT_EQ(versions.front().query_param("current_version"), std::optional<std::string>("1.1.1"));

  const fs::path installed_feeder = prefix_->unix_path(folder_ + "\\TarvineFeeder.exe");
  const std::string new_feeder = read_file(new_.feeder);
  EXPECT_TRUE(wait_until(
      [&] {
        if (record.empty() && fs::exists(state_file())) record = read_file(state_file());
        return read_file(installed_feeder) == new_feeder;
      },
      180s))
      << "the new feeder was not installed";
  // The new feeder starts, checks again and clears the record: the update completed.
  EXPECT_TRUE(wait_until([&] { return x_->find_window("Tarvine v1.1.1").has_value(); }, 120s))
      << "the new feeder did not start";
  EXPECT_TRUE(wait_until([&] { return !fs::exists(state_file()); }, 120s)) << "update_state.json stayed";
  EXPECT_TRUE(wait_until([&] { return count_requests(*server_, kVersionPath) >= 2; }, 120s))
      << "the new feeder did not check the version";

  const std::string head = fmt::format(
      "{{\n  \"target_version\": \"1.1.1\",\n  \"sha256\": \"{}\",\n  \"attempted_at_epoch\": ", digest);
  ASSERT_EQ(record.substr(0, head.size()), head) << "update_state.json as written: " << record;
  const std::string epoch = record.substr(head.size());
  ASSERT_GT(epoch.size(), 2u);
  EXPECT_EQ(epoch.substr(epoch.size() - 2), "\n}");
  EXPECT_EQ(epoch.find_first_not_of("0123456789"), epoch.size() - 2) << record;
  EXPECT_TRUE(read_file(staged()) == body) << "the staged setup is not the download";
  EXPECT_FALSE(fs::exists(staged(".part")));
  // The setup waited for the old feeder by its process id until it was gone.
  const auto asked = prefix_->tasklist_questions();
  ASSERT_FALSE(asked.empty()) << "the setup did not wait for the feeder";
  EXPECT_EQ(asked.front().rfind("/FI|PID eq ", 0), 0u) << asked.front();
  EXPECT_NE(asked.back().find("\tgone\t"), std::string::npos) << asked.back();
  expect_installed(*prefix_, programs_, {folder_, "C:\\AmiBroker64", false, new_.setup, new_.feeder});
}

// A changed byte, then a body cut short (so its size differs too): each is
// refused, nothing runs, and the window shows the failure. The two attempts
// run one after the other in one prefix, the feeder started afresh for the
// second (a refused download records no attempt, so it may try again).
TEST_F(WineSelfUpdate, ADownloadThatIsNotTheAnnouncedSetupRunsNothing) {
  const std::string good = read_file(new_.setup);
  std::string changed = good;
  changed[changed.size() / 2] = static_cast<char>(changed[changed.size() / 2] ^ 0x20);
  const std::pair<const char*, std::string> downloads[] = {
      {"OneByteChanged", changed},
      {"CutShort", good.substr(0, good.size() - 4096)},
  };
  offer(sha256_hex(good), good.size(), false);
  for (const auto& [name, body] : downloads) serve(body);
  for (const auto& [name, body] : downloads) {
    SCOPED_TRACE(name);
    server_->clear_requests();
    auto feeder = start_feeder();
    ASSERT_TRUE(feeder.ok()) << feeder.error();
    ASSERT_TRUE(wait_until([&] { return count_requests(*server_, kDownloadPath) == 1; }, 90s))
        << "no download over TLS (the platform's CA is trusted through the Windows store only)";
    // The failure screen: its card in the danger colours (light theme).
    Image shot;
    const bool failed = wait_until(
        [&] {
          auto window = x_->find_window("Tarvine v1.1.1");
          if (!window) return false;
          shot = x_->capture(*window);
          return shot.count(Box{0, 0, shot.width, shot.height}, rgb(0xFEE2E2), 2) > 4000;
        },
        120s);
    fs::create_directories(programs_.work / "screenshots");
    shot.save_png(programs_.work / "screenshots" / fmt::format("update_refused_{}.png", name));
    EXPECT_TRUE(failed) << "no failure card on the screen";

    EXPECT_TRUE((*feeder)->running()) << "the feeder exited";
    EXPECT_FALSE(fs::exists(staged())) << "a refused download was staged";
    EXPECT_FALSE(fs::exists(staged(".part")));
    EXPECT_FALSE(fs::exists(state_file())) << "an attempt was recorded";
    EXPECT_TRUE(prefix_->tasklist_questions().empty()) << "a setup program ran";
    EXPECT_TRUE(read_file(prefix_->unix_path(folder_ + "\\TarvineFeeder.exe")) == read_file(programs_.feeder));
    EXPECT_TRUE(read_file(prefix_->unix_path(folder_ + "\\Uninstall.exe")) == read_file(programs_.setup));
    // Ends this feeder and its Wine processes.
    prefix_->kill_all();
    EXPECT_TRUE((*feeder)->wait(60s).has_value());
  }
}

}  // namespace
}  // namespace tarvine::wine_test
