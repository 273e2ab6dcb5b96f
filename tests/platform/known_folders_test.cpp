/*
 * Checks where the program looks for the user's folders and where its own data folder goes within
 * them. The XDG rules are tested as a plain function of an environment lookup and a home folder,
 * so they need no real user. On Windows the shell itself is asked, after its settings have been
 * pointed into a temporary profile. In both worlds a folder that cannot be determined is an empty
 * optional and not a guessed path.
 */
#include "core/platform/known_folders.h"

#include <gtest/gtest.h>

#include <map>

#include "tests/platform/temp_dir.h"
#include "tests/platform/windows_test_support.h"

namespace tarvine {
namespace {

TEST(KnownFolders, FollowsTheXdgRules) {
#ifdef _WIN32
  GTEST_SKIP() << "the XDG rules are Linux's: a path such as /home/u names no drive, so Windows "
                  "never takes it for absolute (Windows asks the shell, tested below)";
#endif
  // The env map holds only the variables that are set. An empty optional among the expected
  // folders means that no folder may be reported.
  struct Case {
    const char* name;
    std::map<std::string, std::string> env;
    std::optional<std::filesystem::path> passwd_home;
    std::optional<std::filesystem::path> roaming, local, desktop, temp;
  };
  // A value counts only if it is an absolute path: "rel/c" and the empty string both fall back to
  // the folder under HOME. HOME follows the same rule, so "relative" with no password entry leaves
  // three folders empty, while temp still ends at /tmp.
  const Case cases[] = {
      {"home only", {{"HOME", "/home/u"}}, std::nullopt, "/home/u/.config", "/home/u/.local/share",
       "/home/u/Desktop", "/tmp"},
      {"xdg folders win",
       {{"HOME", "/home/u"}, {"XDG_CONFIG_HOME", "/c"}, {"XDG_DATA_HOME", "/d"},
        {"XDG_DESKTOP_DIR", "/desk"}, {"TMPDIR", "/t"}},
       std::nullopt, "/c", "/d", "/desk", "/t"},
      {"relative xdg values are ignored",
       {{"HOME", "/home/u"}, {"XDG_CONFIG_HOME", "rel/c"}, {"XDG_DATA_HOME", ""}, {"TMPDIR", "t"}},
       std::nullopt, "/home/u/.config", "/home/u/.local/share", "/home/u/Desktop", "/tmp"},
      {"no HOME: the password database's home", {}, "/home/pw", "/home/pw/.config",
       "/home/pw/.local/share", "/home/pw/Desktop", "/tmp"},
      {"no home at all", {{"HOME", "relative"}}, std::nullopt, std::nullopt, std::nullopt,
       std::nullopt, "/tmp"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Stands in for the process environment, so the result does not depend on who runs the test.
    // An unset variable gives nullopt, but one set to "" gives an empty string, and the rules have
    // to cope with both.
    const EnvLookup env = [&](const char* name) -> std::optional<std::string> {
      auto it = c.env.find(name);
      if (it == c.env.end()) return std::nullopt;
      return it->second;
    };
    const KnownFolders f = xdg_known_folders(env, c.passwd_home);
    EXPECT_EQ(f.roaming_app_data, c.roaming);
    EXPECT_EQ(f.local_app_data, c.local);
    EXPECT_EQ(f.desktop, c.desktop);
    EXPECT_EQ(f.temp, c.temp);
  }
}

TEST(KnownFolders, DataFolderIsEmptyWithoutAUserFolder) {
  EXPECT_EQ(data_folder(known_folders_under("/base")), std::filesystem::path("/base/roaming/TarvineFeeder"));
  EXPECT_EQ(local_data_folder(known_folders_under("/base")),
            std::filesystem::path("/base/local/TarvineFeeder"));
  // Without a user folder the result is empty, not the relative path "TarvineFeeder", which would
  // land in the working folder.
  EXPECT_FALSE(data_folder(KnownFolders{}).has_value());
  EXPECT_FALSE(local_data_folder(KnownFolders{}).has_value());
}

// The shell's own answer, read through a private copy of the user's
// shell-folder settings that point into a profile with non-ASCII letters.
TEST(KnownFolders, WindowsAsksTheShellEvenForANonAsciiProfile) {
#ifndef _WIN32
  GTEST_SKIP() << "the shell's known folders exist only on Windows; Linux follows the XDG rules above";
#else
  test::TempDir dir;
  const std::filesystem::path profile = dir.path() / L"J\u00fcrgen \u0928\u092e\u0938\u094d\u0924\u0947";
  const std::filesystem::path roaming = profile / L"AppData" / L"Roaming";
  const std::filesystem::path local = profile / L"AppData" / L"Local";
  const std::filesystem::path desktop = profile / L"Desktop";
  // The folders must exist before the shell is asked, as the last part of this test shows that a
  // missing one is not reported.
  for (const auto& folder : {roaming, local, desktop}) std::filesystem::create_directories(folder);

  // Has to outlive each system_known_folders call below, because its destructor ends the
  // redirection. It is declared after dir, so it is destroyed before the temporary folder goes.
  const test::UserShellFolders shell;
  ASSERT_TRUE(shell.ok());
  ASSERT_TRUE(shell.point(L"AppData", roaming));
  ASSERT_TRUE(shell.point(L"Local AppData", local));
  ASSERT_TRUE(shell.point(L"Desktop", desktop));

  const KnownFolders f = system_known_folders();
  EXPECT_EQ(f.roaming_app_data, roaming);
  EXPECT_EQ(f.local_app_data, local);
  EXPECT_EQ(f.desktop, desktop);
  // The temp folder is not redirected here, so its existence is checked and not its path.
  ASSERT_TRUE(f.temp.has_value());
  EXPECT_TRUE(std::filesystem::is_directory(*f.temp));
  EXPECT_EQ(data_folder(f), roaming / "TarvineFeeder");

  // A shell folder that is not there is no folder at all: the feeder then
  // keeps nothing rather than writing into the working folder.
  std::filesystem::remove_all(roaming);
  // Asking again must give a new answer: roaming is gone, while local is still found, so one
  // missing folder does not spoil the others.
  const KnownFolders gone = system_known_folders();
  EXPECT_FALSE(gone.roaming_app_data.has_value());
  EXPECT_FALSE(data_folder(gone).has_value());
  EXPECT_EQ(gone.local_app_data, local);
#endif
}

}  // namespace
}  // namespace tarvine
