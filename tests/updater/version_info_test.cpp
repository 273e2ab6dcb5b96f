// The platform's version record: object and array forms, strict types.
#include <gtest/gtest.h>

#include <string>

#include "core/updater/version_info.h"

namespace tarvine {
namespace {

// The size is 2^64 - 1, the largest unsigned 64-bit value, which a detour through a double would
// round. The text also ends in a space, which is allowed.
TEST(VersionInfo, FullObjectReadsEveryField) {
  const auto info = parse_version_info(R"({
    "latest_version": "1.2.0", "min_version": "1.0.0", "update_available": true,
    "update_required": false, "reason_code": "SEC", "detail": "Fixes", "current_version": "1.1.1",
    "download_url": "https://x.example/s.exe", "installer_sha256": "ab",
    "installer_size_bytes": 18446744073709551615, "release_notes": "New \u00e9"} )");
  ASSERT_TRUE(info.ok()) << info.error();
  EXPECT_EQ(info->latest_version, "1.2.0");
  EXPECT_EQ(info->min_version, "1.0.0");
  EXPECT_TRUE(info->update_available);
  EXPECT_FALSE(info->update_required);
  EXPECT_EQ(info->reason_code, "SEC");
  EXPECT_EQ(info->detail, "Fixes");
  EXPECT_EQ(info->current_version, "1.1.1");
  EXPECT_EQ(info->download_url, "https://x.example/s.exe");
  EXPECT_EQ(info->installer_sha256, "ab");
  EXPECT_EQ(info->installer_size_bytes, 18446744073709551615ull);
  EXPECT_EQ(info->release_notes, "New \xc3\xa9");
}

struct Case {
  const char* body;
  bool ok;
};

TEST(VersionInfo, AcceptsAndRefusesAsAWhole) {
  // One bad field refuses the whole record. Null passes for detail and the size but not for
  // latest_version. Numbers must be plain whole ones, so 1e3 fails although it equals 1000.
  // Unknown keys are skipped with whatever is nested in them, while a repeated known key is
  // refused. An array may stop early, even at nothing, but a twelfth element is too many. A byte
  // order mark in front is refused as well.
  const Case cases[] = {
      {"{}", true},
      {" \r\n\t{}\n  ", true},
      {"[]", true},
      {R"(["2.0"])", true},
      {R"({"update_available": true, "update_available": false})", false},
      {R"({"x": {"a": [1, {"b": null}]}, "y": [1, 2], "z": null})", true},
      {R"({"detail": null})", true},
      {R"({"latest_version": null})", false},
      {R"({"installer_size_bytes": -1})", false},
      {R"({"installer_size_bytes": 1.5})", false},
      {R"({"installer_size_bytes": 1e3})", false},
      {R"({"installer_size_bytes": "5"})", false},
      {R"({"installer_size_bytes": null})", true},
      {R"({"installer_size_bytes": 0})", true},
      {R"({"update_required": "true"})", false},
      {R"({"update_required": 1})", false},
      {R"({"reason_code": 5})", false},
      {R"(["a","b",false,false,null,null,"c","d","e",null,"f"])", true},
      {R"(["a","b",false,false,null,null,"c","d","e",null,"f","g"])", false},
      {"{} {}", false},
      {"{} x", false},
      {"", false},
      {"   ", false},
      {"null", false},
      {"true", false},
      {R"("1.2.0")", false},
      {"\xEF\xBB\xBF{}", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_version_info(c.body).ok(), c.ok) << c.body;
  }
}

TEST(VersionInfo, DefaultsAndPositions) {
  auto empty = parse_version_info("{}");
  ASSERT_TRUE(empty.ok());
  // Compares with a default record, so a default changed in VersionInfo changes both sides alike.
  EXPECT_EQ(*empty, VersionInfo{});

  auto one = parse_version_info(R"(["3.0.0"])");
  ASSERT_TRUE(one.ok());
  // Only the first place is set; the places the array does not reach must keep their defaults.
  VersionInfo expected;
  expected.latest_version = "3.0.0";
  EXPECT_EQ(*one, expected);

  auto nulled = parse_version_info(R"({"detail": null, "installer_size_bytes": null})");
  ASSERT_TRUE(nulled.ok());
  // Null leaves the optional without a value, rather than with empty text or a size of 0.
  EXPECT_FALSE(nulled->detail.has_value());
  EXPECT_FALSE(nulled->installer_size_bytes.has_value());

  // Keys match with regard to case: this one is unknown and skipped.
  auto capital = parse_version_info(R"({"Latest_Version": "9.9.9"})");
  ASSERT_TRUE(capital.ok());
  EXPECT_EQ(capital->latest_version, "");

  // Each text has its own letter, so a swapped place would show in the field it lands in. The
  // tenth place is the size and the eleventh the release notes.
  auto full = parse_version_info(R"(["a","b",true,true,"r","d","c","u","s",7,"n"])");
  ASSERT_TRUE(full.ok());
  EXPECT_EQ(full->installer_size_bytes, 7u);
  EXPECT_EQ(full->release_notes, "n");
  EXPECT_TRUE(full->update_required);
}

}  // namespace
}  // namespace tarvine
