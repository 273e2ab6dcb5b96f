/*
 * Builds small time zone files in memory and checks how parse_tzif turns them into periods of
 * constant offset. One well-formed file is the base for the refusal test, which cuts it at every
 * length or damages it. Outside Windows, the system's Kolkata file must also give the same periods
 * as india_zone_periods.
 */
#include "core/base/ist_zone.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <limits>
#include <vector>

namespace tarvine::ist {
namespace {

using Bytes = std::vector<unsigned char>;

// The format stores numbers with the highest byte first, whatever the byte order of the host.
void put32(Bytes& b, std::uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<unsigned char>(v >> s));
}
void put64(Bytes& b, std::uint64_t v) {
  for (int s = 56; s >= 0; s -= 8) b.push_back(static_cast<unsigned char>(v >> s));
}

// A version-2 zone file: one transition from +05:53:20 "HMT" to +05:30 "IST".
Bytes two_period_zone(const char* footer = "\nIST-5:30\n") {
  Bytes b;
  const auto header = [&](std::uint32_t times) {
    for (char c : {'T', 'Z', 'i', 'f', '2'}) b.push_back(static_cast<unsigned char>(c));
    b.insert(b.end(), 15, 0);
    // The counts are, in order: UT indicators, standard indicators, leap seconds, transitions,
    // types and abbreviation bytes.
    for (std::uint32_t v : {0u, 0u, 0u, times, 2u, 8u}) put32(b, v);
  };
  const auto types = [&] {
    put32(b, 21200);
    b.push_back(0);
    b.push_back(0);
    put32(b, 19800);
    b.push_back(0);
    // Index into the abbreviation bytes: "HMT" with its NUL takes 0 to 3, so "IST" starts at 4.
    b.push_back(4);
    // The explicit length 8 keeps both NULs; a plain literal would end at the first.
    for (char c : std::string_view("HMT\0IST\0", 8)) b.push_back(static_cast<unsigned char>(c));
  };
  header(1);
  put32(b, static_cast<std::uint32_t>(-2019705670));
  b.push_back(1);
  types();
  // Version 2 repeats the header and data with 64-bit times after the 32-bit block.
  header(1);
  put64(b, static_cast<std::uint64_t>(std::int64_t{-2019705670}));
  b.push_back(1);
  types();
  for (const char* c = footer; *c; ++c) b.push_back(static_cast<unsigned char>(*c));
  return b;
}

TEST(ZoneFile, ReadsPeriodsFromTransitions) {
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  const std::vector<ZonePeriod> expected = {{kMin, -2019705670, 21200, "HMT"},
                                            {-2019705670, kMax, 19800, "IST"}};
  EXPECT_EQ(parse_tzif(two_period_zone()), expected);
}

TEST(ZoneFile, RefusesWhatItCannotRepresentAndEveryTruncation) {
  const Bytes good = two_period_zone();
  for (std::size_t n = 0; n < good.size(); ++n) {
    EXPECT_TRUE(parse_tzif(std::span(good.data(), n)).empty()) << "cut at " << n;
  }
  Bytes bad_magic = good;
  bad_magic[0] = 'X';
  Bytes bad_index64 = good;
  // Counting back from the end: 10 footer bytes, 8 abbreviation bytes, two 6-byte types, then the
  // index. Only types 0 and 1 exist, so 7 is out of range.
  bad_index64[bad_index64.size() - 10 - 8 - 6 - 6 - 1] = 7;  // second block's type index
  for (const Bytes& b : {bad_magic, bad_index64, two_period_zone("\nEST5EDT,M3.2.0,M11.1.0\n"),
                         two_period_zone("IST-5:30\n"), two_period_zone("\n\n")}) {
    EXPECT_TRUE(parse_tzif(b).empty());
  }
}

#ifndef _WIN32
// The zone file built into the Windows program is the one this machine's
// tz database reads, so both systems see the same history.
TEST(ZoneFile, SystemZoneFileAgreesWithTheTzDatabase) {
  std::ifstream in("/usr/share/zoneinfo/Asia/Kolkata", std::ios::binary);
  ASSERT_TRUE(in) << "tzdata is not installed";
  const Bytes file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const std::vector<ZonePeriod> from_file = parse_tzif(file);
  // An empty result from a failed parse stops here.
  ASSERT_GE(from_file.size(), 8u);
  EXPECT_EQ(from_file, india_zone_periods());
}
#endif

}  // namespace
}  // namespace tarvine::ist
