#include "core/platform/known_folders.h"

#include <gtest/gtest.h>

#include <map>

namespace tarvine {
namespace {

TEST(KnownFolders, FollowsTheXdgRules) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> env;
    std::optional<std::filesystem::path> passwd_home;
    std::optional<std::filesystem::path> roaming, local, desktop, temp;
  };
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
  EXPECT_FALSE(data_folder(KnownFolders{}).has_value());
  EXPECT_FALSE(local_data_folder(KnownFolders{}).has_value());
}

}  // namespace
}  // namespace tarvine
