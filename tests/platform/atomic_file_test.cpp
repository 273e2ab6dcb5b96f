#include "core/platform/atomic_file.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>

#include "tests/platform/temp_dir.h"

namespace tarvine {
namespace {

namespace fs = std::filesystem;

std::string read_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(AtomicFile, ReplacesContentsAndLeavesNoTemporaryFile) {
  test::TempDir dir;
  const fs::path path = dir.path() / "config.json";
  ASSERT_TRUE(write_file_atomically(path, "first", true).ok());
  ASSERT_TRUE(write_file_atomically(path, std::string("se\0cond", 7), true).ok());
  EXPECT_EQ(read_bytes(path), std::string("se\0cond", 7));
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(AtomicFile, FailureLeavesTheOldFileAndReportsTheSystemText) {
  test::TempDir dir;
  const fs::path missing = dir.path() / "no-such-folder" / "config.json";
  auto r = write_file_atomically(missing, "x", true);
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find("No such file or directory"), std::string::npos) << r.error();

  // The target is a folder: the rename fails and the folder stays as it was.
  const fs::path folder_target = dir.path() / "taken";
  fs::create_directories(folder_target / "inside");
  EXPECT_FALSE(write_file_atomically(folder_target, "x", true).ok());
  EXPECT_TRUE(fs::is_directory(folder_target / "inside"));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace tarvine
