#include "core/platform/browser_launcher.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace tarvine {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(BrowserLauncher, OnlyWebAddresses) {
  EXPECT_TRUE(is_web_address("https://kite.example/connect/login?v=3"));
  EXPECT_TRUE(is_web_address("HTTP://127.0.0.1:19528/"));
  EXPECT_FALSE(is_web_address("file:///etc/passwd"));
  EXPECT_FALSE(is_web_address("/usr/bin/xterm"));
  EXPECT_FALSE(is_web_address("javascript:alert(1)"));
  EXPECT_FALSE(open_in_default_browser("file:///etc/passwd").ok());
}

// A stand-in xdg-open on PATH records how many arguments it got and the first
// one, so the test sees that the address arrives whole and no shell ran it.
TEST(BrowserLauncher, AddressIsOneArgumentWithoutAShell) {
  const fs::path dir =
      fs::temp_directory_path() /
      ("tarvine-launcher-" +
       std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
  fs::create_directories(dir);
  const fs::path record = dir / "record.txt";
  const fs::path script = dir / "xdg-open";
  {
    std::ofstream out(script);
    out << "#!/bin/sh\nprintf '%s\\n%s' \"$#\" \"$1\" > '" << record.string() << ".tmp'\nmv '"
        << record.string() << ".tmp' '" << record.string() << "'\n";
  }
  fs::permissions(script, fs::perms::owner_all);
  const char* old_path = std::getenv("PATH");
  const std::string saved = old_path ? old_path : "";
  setenv("PATH", (dir.string() + ":" + saved).c_str(), 1);

  const std::string url =
      "https://login.example/connect?v=3&api_key=k k&x=$(touch " + (dir / "pwned").string() + ")";
  const Status status = open_in_default_browser(url);
  setenv("PATH", saved.c_str(), 1);
  ASSERT_TRUE(status.ok()) << status.error();

  for (int i = 0; i < 200 && !fs::exists(record); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(fs::exists(record));
  EXPECT_EQ(read_file(record), "1\n" + url);
  EXPECT_FALSE(fs::exists(dir / "pwned"));
  fs::remove_all(dir);
}

TEST(BrowserLauncher, MissingProgramIsAnError) {
  const char* old_path = std::getenv("PATH");
  const std::string saved = old_path ? old_path : "";
  setenv("PATH", "/nonexistent-tarvine-dir", 1);
  const Status status = open_in_default_browser("https://example.test/");
  setenv("PATH", saved.c_str(), 1);
  ASSERT_FALSE(status.ok());
  EXPECT_TRUE(status.error().starts_with("xdg-open: ")) << status.error();
}

}  // namespace
}  // namespace tarvine
