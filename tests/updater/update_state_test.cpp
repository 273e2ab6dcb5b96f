// update_state.json: its text, the repeat guard and the start-up check.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "core/updater/update_state.h"

namespace tarvine {
namespace {

namespace fs = std::filesystem;

// Gives each test its own folder under the system temp directory and the state path built from it.
// path_ stays optional because the functions under test take it that way; read, write and exists
// dereference it, so they rely on the assertion that ends SetUp.
class StateFile : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device rd;
    base_ = fs::temp_directory_path() / ("tarvine-updater-state-" + std::to_string(rd()));
    fs::create_directories(base_);
    path_ = update_state_path(known_folders_under(base_));
    ASSERT_TRUE(path_.has_value());
  }
  void TearDown() override {
    // With an error code, remove_all reports a failed clean-up there instead of throwing, so
    // leftovers do not fail a test.
    std::error_code ec;
    fs::remove_all(base_, ec);
  }
  void write(const std::string& text) {
    // Binary mode keeps "\n" as one byte on Windows too. Opening also empties the file, so old
    // text never trails the new.
    std::ofstream out(*path_, std::ios::binary);
    out << text;
  }
  std::string read() const {
    std::ifstream in(*path_, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  bool exists() const { return fs::exists(*path_); }

  fs::path base_;
  std::optional<fs::path> path_;
};

TEST_F(StateFile, PathIsInTheDataFolderWhichIsCreated) {
  EXPECT_EQ(*path_, base_ / "roaming" / "TarvineFeeder" / "update_state.json");
  // SetUp made only base_, so the folder must have come from update_state_path itself.
  EXPECT_TRUE(fs::is_directory(path_->parent_path()));
  EXPECT_FALSE(update_state_path(KnownFolders{}).has_value());
  // Without a data folder every operation is a quiet no-op.
  record_update_attempt(std::nullopt, "1.2.0", "AB", 1);
  EXPECT_FALSE(was_recently_attempted(std::nullopt, "1.2.0", "ab", 1));
  EXPECT_FALSE(check_completed_update(std::nullopt, "1.1.1").has_value());
}

TEST_F(StateFile, RecordIsWrittenExactlyAndReadsBack) {
  // The digest goes in as capitals and is stored in lower case; the negative time shows that the
  // field is signed.
  record_update_attempt(path_, "1.2.0", "ABCDEF", -5);
  EXPECT_EQ(read(),
            "{\n  \"target_version\": \"1.2.0\",\n  \"sha256\": \"abcdef\",\n"
            "  \"attempted_at_epoch\": -5\n}");
  auto back = read_update_state(read());
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(*back, (UpdateAttemptState{"1.2.0", "abcdef", -5}));

  // The record may also be an array in the order target, digest, time. As an object, its keys may
  // come in any order, with unknown ones skipped and white space after the end.
  EXPECT_TRUE(read_update_state(R"(["1.2.0","ab",3])").ok());
  EXPECT_TRUE(read_update_state(R"({"attempted_at_epoch":3,"x":[1],"sha256":"a","target_version":"v"} )").ok());
  // Refused are missing fields, arrays one short or one long, a repeated key, a fractional time,
  // text after the object, and input that is empty or null.
  const char* damaged[] = {
      "{}", R"(["1.2.0","ab"])", R"(["1.2.0","ab",3,4])",
      R"({"target_version":"a","sha256":"b","attempted_at_epoch":1,"sha256":"c"})",
      R"({"target_version":"a","sha256":"b","attempted_at_epoch":1.5})",
      R"({"target_version":"a","sha256":"b","attempted_at_epoch":1} x)", "", "null"};
  for (const char* text : damaged) EXPECT_FALSE(read_update_state(text).ok()) << text;
  auto missing = read_update_state("{}");
  EXPECT_NE(missing.error().find("target_version"), std::string::npos) << missing.error();
}

TEST_F(StateFile, RepeatGuardHoldsForTenMinutesOnTheSameInstaller) {
  const std::string digest(64, 'a');
  record_update_attempt(path_, "1.2.0", std::string(64, 'A'), 1000);
  struct Case {
    const char* target;
    std::string digest;
    std::int64_t now;
    bool blocked;
  };
  // The window is under 600 seconds either way: 1599 - 1000 = 599 blocks, 600 does not, and 401 is
  // 599 before the record. Digests match whatever their case, but the target is compared as text,
  // so "v1.2.0" differs from "1.2.0". INT64_MIN is there because 1000 minus it does not fit in 64
  // signed bits.
  const Case cases[] = {
      {"1.2.0", digest, 1599, true},
      {"1.2.0", digest, 1600, false},
      {"1.2.0", digest, 401, true},  // a record from the future counts the same
      {"1.2.0", digest, 400, false},
      {"1.2.0", std::string(64, 'A'), 1000, true},
      {"v1.2.0", digest, 1000, false},
      {"1.2.0", std::string(64, 'b'), 1000, false},
      {"1.2.0", digest, INT64_MIN, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(was_recently_attempted(path_, c.target, c.digest, c.now), c.blocked)
        << c.target << " " << c.now;
  }
  write("{}");
  EXPECT_FALSE(was_recently_attempted(path_, "1.2.0", digest, 1000));
  EXPECT_TRUE(exists());  // the guard leaves a damaged file alone
  fs::remove(*path_);
  EXPECT_FALSE(was_recently_attempted(path_, "1.2.0", digest, 1000));
}

TEST_F(StateFile, CompletedUpdateCheck) {
  struct Case {
    const char* target;
    const char* running;
    bool done;
  };
  const Case cases[] = {
      {"v1.1.1", "1.1.1", true},      {"  V1.+1.+1 ", "1.1.1", true},
      {"1.1.0", "1.1.1", true},       {"1.2.0", "1.1.1", false},
      {"1.1.1.4", "1.1.1", false},    {"1.1", "1.1.1", false},
      {"2.0.0", "10.0.0", true},      {"1.1.1", "1.1.01", true},
  };
  for (const Case& c : cases) {
    // Rows that are not done leave their file behind; recording again replaces it for the next
    // row.
    record_update_attempt(path_, c.target, "ab", 0);
    const auto got = check_completed_update(path_, c.running);
    EXPECT_EQ(got.has_value(), c.done) << c.target;
    if (c.done) {
      // The result is the running version as passed in, not the target: target 1.1.0 gives
      // "1.1.1", and "1.1.01" keeps its zero.
      EXPECT_EQ(*got, c.running);
    }
    EXPECT_EQ(exists(), !c.done) << c.target;
  }
  write("{}");  // damaged: deleted
  EXPECT_FALSE(check_completed_update(path_, "1.1.1").has_value());
  EXPECT_FALSE(exists());
  EXPECT_FALSE(check_completed_update(path_, "1.1.1").has_value());  // absent: nothing
}

TEST(ParseVersion, Pieces) {
  using V = std::array<std::uint32_t, 3>;
  EXPECT_EQ(parse_version("1.2.3"), (V{1, 2, 3}));
  // Outer spaces, leading v's in either case, one plus sign per part and leading zeros are
  // accepted. 4294967295 is the largest 32-bit value; one more is in the refused list below.
  EXPECT_EQ(parse_version(" vV+1.002.4294967295 "), (V{1, 2, 4294967295u}));
  const char* bad[] = {"1.2",  "1.2.3.", "1.2.3.4", "1..3",    "1.2.+",   "1.-2.3",
                       "1.2.x", "1.2.4294967296",  "", "v", "1.2.3 4", "++1.2.3"};
  for (const char* text : bad) EXPECT_FALSE(parse_version(text).has_value()) << text;
}

}  // namespace
}  // namespace tarvine
