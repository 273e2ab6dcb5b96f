#include "core/platform/browser_launcher.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "tests/fakes/scoped_env.h"
#include "tests/fakes/temp_folder.h"

namespace tarvine {
namespace {

namespace fs = std::filesystem;

#ifndef _WIN32
// A file that cannot be opened reads as an empty string, so the caller checks that it exists
// first.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}
#endif

// Refused before any system call, so this runs on every system without
// starting anything.
TEST(BrowserLauncher, OnlyWebAddresses) {
  EXPECT_TRUE(is_web_address("https://kite.example/connect/login?v=3"));
  EXPECT_TRUE(is_web_address("HTTP://127.0.0.1:19528/"));
  const char* refused[] = {
      "file:///etc/passwd",
      "/usr/bin/xterm",
      "javascript:alert(1)",
      "file:///C:/Windows/System32/calc.exe",
      "C:\\Windows\\System32\\calc.exe",
      "\\\\server\\share\\setup.exe",
      "calc.exe",
      "ms-settings:privacy",
      "mailto:someone@example.com",
      " https://kite.example/",  // not at the start: the system might read it otherwise
      "httpx://kite.example/",
      "",
  };
  for (const char* url : refused) {
    EXPECT_FALSE(is_web_address(url)) << url;
    const Status status = open_in_default_browser(url);
    ASSERT_FALSE(status.ok()) << url;
    EXPECT_EQ(status.error(), "only http and https addresses can be opened") << url;
  }
}

TEST(BrowserLauncher, AddressThatIsNotUtf8IsRefused) {
#ifndef _WIN32
  GTEST_SKIP() << "xdg-open takes the address as bytes; only the Windows launcher converts it";
#else
  const Status status = open_in_default_browser("https://login.example/\xff\xfe");
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error(), "the address is not valid UTF-8");
#endif
}

// A stand-in xdg-open on PATH records how many arguments it got and the first
// one, so the test sees that the address arrives whole and no shell ran it.
TEST(BrowserLauncher, AddressIsOneArgumentWithoutAShell) {
#ifdef _WIN32
  GTEST_SKIP() << "ShellExecuteW would open the real default browser; the address is its file "
                  "argument, with no command line to quote";
#else
  testing::TempFolder temp("launcher");
  ASSERT_FALSE(temp.path().empty());
  const fs::path dir = temp.path();
  const fs::path record = dir / "record.txt";
  const fs::path script = dir / "xdg-open";
  {
    std::ofstream out(script);
    // The script writes to a .tmp name and then renames it with mv, because the test polls only
    // for the file's existence and could otherwise read a half-written record.
    out << "#!/bin/sh\nprintf '%s\\n%s' \"$#\" \"$1\" > '" << record.string() << ".tmp'\nmv '"
        << record.string() << ".tmp' '" << record.string() << "'\n";
  }
  fs::permissions(script, fs::perms::owner_all);
  const char* old_path = std::getenv("PATH");
  // A shell would split this address at the space, cut it at & and run the touch, leaving a file
  // named pwned.
  const std::string url =
      "https://login.example/connect?v=3&api_key=k k&x=$(touch " + (dir / "pwned").string() + ")";
  Status status = ok_status();
  {
    const testing::ScopedEnv path("PATH", dir.string() + ":" + (old_path ? old_path : ""));
    status = open_in_default_browser(url);
  }
  ASSERT_TRUE(status.ok()) << status.error();

  // The script may finish after the launcher has returned, so wait up to 200 x 10 ms = 2 s for its
  // record.
  for (int i = 0; i < 200 && !fs::exists(record); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(fs::exists(record));
  EXPECT_EQ(read_file(record), "1\n" + url);
  EXPECT_FALSE(fs::exists(dir / "pwned"));
#endif
}

TEST(BrowserLauncher, MissingProgramIsAnError) {
#ifdef _WIN32
  GTEST_SKIP() << "ShellExecuteW finds the browser by file association, not on PATH; a failure "
                  "could only be forced by opening a real one";
#else
  Status status = ok_status();
  {
    const testing::ScopedEnv path("PATH", "/nonexistent-tarvine-dir");
    status = open_in_default_browser("https://example.test/");
  }
  ASSERT_FALSE(status.ok());
  EXPECT_TRUE(status.error().starts_with("xdg-open: ")) << status.error();
#endif
}

}  // namespace
}  // namespace tarvine
