// The installed Uninstall.exe with /S while the feeder runs: the feeder is
// stopped, the program files, shortcuts and uninstall entry go, the folder
// goes once the uninstaller has ended, and the user's data folder stays as
// it was.
#include <gtest/gtest.h>

#include "core/config/config_codec.h"
#include "tests/wine_setup/setup_checks.h"
#include "tests/wine_setup/x_display.h"

namespace tarvine::wine_test {
namespace {

using namespace std::chrono_literals;

// config.json as the feeder writes it, pointing at the fixture AmiBroker and
// at a platform address that refuses at once.
std::string config_text(const std::string& amibroker, const std::string& platform) {
  AppConfig config = default_app_config();
  config.amibroker_path = amibroker;
  config.tarvine_platform_url = platform;
  auto text = render_app_config(config);
  EXPECT_TRUE(text.ok()) << text.error();
  return text.ok() ? *text : std::string();
}

TEST(WineUninstall, SilentUninstallStopsTheFeederAndKeepsTheUserData) {
  TARVINE_WINE_PROGRAMS(programs);
  auto prefix = fresh_prefix(programs);
  ASSERT_TRUE(prefix);
  auto x = XServer::start(prefix->root() / "x", 1600, 1000);
  ASSERT_TRUE(x.ok()) << x.error();
  prefix->set_display((*x)->name());
  make_amibroker(*prefix, "C:\\AmiBroker64", "pe_x64.exe");
  const std::string setup = place_setup(*prefix, programs.setup);
  // A folder named by --dir, with letters outside every ANSI code page.
  const std::string folder = "C:\\Pr\u00f6gramme\\F\u00e9eder \u0928\u092e\u0938\u094d\u0924\u0947";
  auto installed = prefix->run({setup, "/S", "--dir", folder, "--amibroker-dir", "C:\\AmiBroker64"});
  ASSERT_TRUE(installed.ok()) << installed.error();
  expect_installed(*prefix, programs, {folder, "C:\\AmiBroker64", false, {}, {}});

  const fs::path data = prefix->unix_path(data_folder(*prefix));
  write_file(data / "config.json", config_text("C:\\AmiBroker64", "https://127.0.0.1:9"));
  write_file(data / "masters" / "dhan.json", "[]");
  write_file(data / "update_state.json", "{\n  \"target_version\": \"9.9.9\",\n  \"sha256\": \"" +
                                             std::string(64, 'a') + "\",\n  \"attempted_at_epoch\": 1\n}");

  auto feeder = prefix->start({folder + "\\TarvineFeeder.exe"}, "feeder");
  ASSERT_TRUE(feeder.ok()) << feeder.error();
  ASSERT_TRUE(wait_until([&] { return (*x)->find_window("Tarvine v1.1.1").has_value(); }, 90s))
      << "the feeder's window did not appear: " << (*feeder)->output();
  const auto before = snapshot(data);
  ASSERT_TRUE(before.count("config.json"));
  ASSERT_TRUE(before.count("masters/dhan.json"));

  auto removed = prefix->run({folder + "\\Uninstall.exe", "/S"});
  ASSERT_TRUE(removed.ok()) << removed.error();
  EXPECT_EQ(removed->exit_code, 0) << removed->output;
  // taskkill.exe stopped the feeder.
  EXPECT_TRUE((*feeder)->wait(60s).has_value()) << "the feeder still runs";
  EXPECT_FALSE((*x)->find_window("Tarvine v1.1.1").has_value());

  expect_uninstalled(*prefix, folder);
  EXPECT_EQ(snapshot(data), before) << "the user's data folder changed";
  // AmiBroker keeps the plugin and the formats.
  EXPECT_TRUE(fs::exists(prefix->unix_path("C:\\AmiBroker64\\Plugins\\TarvineDataPlugin.dll")));
  EXPECT_TRUE(fs::exists(prefix->unix_path("C:\\AmiBroker64\\Formats\\tarvine_rt.format")));
}

}  // namespace
}  // namespace tarvine::wine_test
