/*
 * Checks that write_file_atomically replaces a file as a whole or leaves the old state alone.
 * Successful writes are read back byte for byte, and the folder is counted to show that no
 * temporary file stays behind. Failed writes must report the system's reason and leave existing
 * files and folders untouched.
 */
#include "core/platform/atomic_file.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <gtest/gtest.h>

#include <fstream>

#include "tests/platform/temp_dir.h"

namespace tarvine {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps Windows from translating line ends, and the iterators carry NUL bytes through.
std::string read_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Counts one level only; a leftover temporary file would raise the number.
std::ptrdiff_t entries(const fs::path& folder) {
  return std::distance(fs::directory_iterator(folder), fs::directory_iterator());
}

TEST(AtomicFile, ReplacesContentsAndLeavesNoTemporaryFile) {
  test::TempDir dir;
  struct Case {
    const char* name;
    fs::path folder;
  };
  const Case cases[] = {
      {"plain folder", dir.path() / "plain"},
      // A user profile with non-ASCII letters in its name.
      {"non-ASCII folder", dir.path() / fs::path(u8"J\u00fcrgen \u0928\u092e\u0938\u094d\u0924\u0947")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::create_directories(c.folder);
    const fs::path path = c.folder / "config.json";
    ASSERT_TRUE(write_file_atomically(path, "first", true).ok());
    EXPECT_EQ(read_bytes(path), "first");
    // The length 7 is given because a plain literal would end at its NUL, leaving just "se".
    const auto written = write_file_atomically(path, std::string("se\0cond", 7), true);
    ASSERT_TRUE(written.ok()) << written.error();
    EXPECT_EQ(read_bytes(path), std::string("se\0cond", 7));
    // Empty content must still replace the seven bytes written before.
    ASSERT_TRUE(write_file_atomically(path, "", false).ok());
    EXPECT_EQ(read_bytes(path), "");
    EXPECT_EQ(entries(c.folder), 1);
  }
}

TEST(AtomicFile, OwnerOnlyFilesAreUnreadableToOthers) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no mode bits: the file takes the user profile folder's access list";
#else
  test::TempDir dir;
  const fs::path path = dir.path() / "config.json";
  ASSERT_TRUE(write_file_atomically(path, "first", true).ok());
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The mask drops the file type bits and leaves the permissions: read and write for the owner,
  // nothing for others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
#endif
}

TEST(AtomicFile, FailureLeavesTheOldFileAndReportsTheSystemText) {
  test::TempDir dir;
  // The parent folder is missing, and the writer is expected to fail rather than create it.
  const fs::path missing = dir.path() / "no-such-folder" / "config.json";
  auto r = write_file_atomically(missing, "x", true);
  ASSERT_FALSE(r.ok());
#ifdef _WIN32
  EXPECT_NE(r.error().find("(os error 3)"), std::string::npos) << r.error();  // path not found
  EXPECT_GT(r.error().size(), std::string("(os error 3)").size() + 1) << r.error();
#else
  EXPECT_NE(r.error().find("No such file or directory"), std::string::npos) << r.error();
#endif

  // The target is a folder: the rename fails and the folder stays as it was.
  const fs::path folder_target = dir.path() / "taken";
  fs::create_directories(folder_target / "inside");
  EXPECT_FALSE(write_file_atomically(folder_target, "x", true).ok());
  EXPECT_TRUE(fs::is_directory(folder_target / "inside"));
  // Only "taken" may remain, so the failed rename must have removed its temporary file. The count
  // has to come before kept.json is created.
  EXPECT_EQ(entries(dir.path()), 1);

  // A file that cannot be replaced keeps its contents.
  const fs::path kept = dir.path() / "kept.json";
  ASSERT_TRUE(write_file_atomically(kept, "old", true).ok());
  // The path uses a file as a folder, so nothing can be created beneath it.
  EXPECT_FALSE(write_file_atomically(kept / "child", "new", true).ok());
  EXPECT_EQ(read_bytes(kept), "old");
}

}  // namespace
}  // namespace tarvine
