/*
 * Checks conversion between Unix seconds and India wall-clock time in both directions, along with
 * parsing, calendar arithmetic and the cached TimeTexts formatter. The kInstants table feeds the
 * formatting, round-trip and TimeTexts tests, so a new row there is exercised by all three.
 * Further tables cover the historic offset changes, where a wall-clock time can occur twice or not
 * at all. Parsers report bad text as an empty optional, which lets one table hold good and bad
 * rows.
 */
#include "core/base/ist.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace tarvine::ist {
namespace {

// ymd and hms are the digits packed into decimal numbers: 09:15:00 is 9 * 10000 + 15 * 100 =
// 91500. Leading zeros vanish, so midnight is plain 0.
struct InstantCase {
  std::int64_t secs;
  const char* date;
  const char* time;
  std::uint32_t ymd;
  std::uint32_t hms;
};

// TimeTextsKeepUpWithEveryChange reads row 5 by index, so add new rows after it or adjust that
// index. The rows at -19800 and -19801 sit on either side of local midnight, 5 h 30 min before the
// Unix epoch.
const InstantCase kInstants[] = {
    {0, "1970-01-01", "05:30:00", 19700101, 53000},
    {-1, "1970-01-01", "05:29:59", 19700101, 52959},
    {-19800, "1970-01-01", "00:00:00", 19700101, 0},
    {-19801, "1969-12-31", "23:59:59", 19691231, 235959},
    {-618105600, "1950-06-01", "05:30:00", 19500601, 53000},
    {1705290300, "2024-01-15", "09:15:00", 20240115, 91500},  // 03:45 UTC
    {951849000, "2000-03-01", "00:00:00", 20000301, 0},      // 2000-02-29 18:30 UTC
    {951848999, "2000-02-29", "23:59:59", 20000229, 235959},
    {2147483648, "2038-01-19", "08:44:08", 20380119, 84408},  // past 32-bit time
    {253402280999, "9999-12-31", "23:59:59", 99991231, 235959},
    {-764146800, "1945-10-14", "23:30:00", 19451014, 233000},  // wartime +06:30
};

TEST(Ist, UnixSecondsToIndiaTime) {
  for (const auto& c : kInstants) {
    EXPECT_EQ(format_date(c.secs), c.date) << c.secs;
    EXPECT_EQ(format_time(c.secs), c.time) << c.secs;
    EXPECT_EQ(yyyymmdd(c.secs), c.ymd) << c.secs;
    EXPECT_EQ(hhmmss(c.secs), c.hms) << c.secs;
    EXPECT_EQ(format(c.secs, "%Y-%m-%d %H:%M:%S"), std::string(c.date) + " " + c.time) << c.secs;
    EXPECT_EQ(format_date(date_of(c.secs)), c.date) << c.secs;
  }
}

TEST(Ist, IndiaTimeRoundTrips) {
  for (const auto& c : kInstants) {
    const CivilDateTime t = to_ist(c.secs);
    EXPECT_EQ(from_ist(t), c.secs) << c.secs;
    // The 1945 row lies in the hour the clocks repeated, so 23:30:00 names two instants. It comes
    // back as -764146800 only because the first occurrence is chosen, 1800 s before the change at
    // -764145000.
    EXPECT_EQ(parse_local(std::string(c.date) + " " + c.time, "%Y-%m-%d %H:%M:%S"), c.secs)
        << c.secs;
  }
}

TEST(Ist, OffsetFollowsTheTzDatabase) {
  EXPECT_EQ(utc_offset_secs(1705290300), 19800);
  EXPECT_EQ(utc_offset_secs(0), 19800);
  EXPECT_EQ(utc_offset_secs(-820540800), 23400);  // 1944: +06:30
  EXPECT_EQ(format(1705290300, "%z %Z"), "+0530 IST");
  EXPECT_EQ(format(-820540800, "%H:%M"), "06:30");
}

// Each change of India's clocks before 1945, from both sides: local mean
// time, then Howrah (1854), Madras (1870) and India Standard Time (1906), and
// the wartime +06:30 (1941, 1942).
TEST(Ist, HistoricOffsetsFollowTheTzDatabase) {
  const struct {
    std::int64_t secs;
    const char* date_time;
    std::int32_t offset;
  } cases[] = {
      {-5000000000, "1811-07-23 21:00:08", 21208},  {-3645237209, "1854-06-27 23:59:59", 21208},
      {-3645237208, "1854-06-27 23:59:52", 21200},  {-3155694801, "1869-12-31 23:59:59", 21200},
      {-3155694800, "1869-12-31 23:27:50", 19270},  {-2019705671, "1905-12-31 23:59:59", 19270},
      {-2019705670, "1906-01-01 00:08:50", 19800},  {-891581401, "1941-09-30 23:59:59", 19800},
      {-891581400, "1941-10-01 01:00:00", 23400},   {-872058601, "1942-05-14 23:59:59", 23400},
      {-872058600, "1942-05-14 23:00:00", 19800},   {-764145001, "1945-10-14 23:59:59", 23400},
      {-764145000, "1945-10-14 23:00:00", 19800},
  };
  // Where the offset falls, the wall clock steps back. In 1854 it drops from 21208 to 21200, so
  // the second after 23:59:59 reads 23:59:52 instead of midnight. In 1906 it rises by 530 s, and
  // the clock jumps to 00:08:50.
  for (const auto& c : cases) {
    EXPECT_EQ(format(c.secs, "%Y-%m-%d %H:%M:%S"), c.date_time) << c.secs;
    EXPECT_EQ(format_date(c.secs) + " " + format_time(c.secs), c.date_time) << c.secs;
    EXPECT_EQ(utc_offset_secs(c.secs), c.offset) << c.secs;
  }
  // A wall-clock time the 1942 change repeated is read as its first occurrence.
  EXPECT_EQ(parse_local("1942-05-14 23:30:00", "%Y-%m-%d %H:%M:%S"), -872058600 - 1800);
  EXPECT_EQ(format(-3155694800, "%Z"), "MMT");
  // This period has no letter abbreviation, so %Z prints the offset digits.
  EXPECT_EQ(format(-891581400, "%Z"), "+0630");
}

TEST(Ist, FromIstRejectsImpossibleTimes) {
  const CivilDateTime bad[] = {
      {{2023, 2, 29}, 0, 0, 0}, {{2024, 2, 30}, 0, 0, 0}, {{2024, 4, 31}, 0, 0, 0},
      {{2024, 13, 1}, 0, 0, 0}, {{2024, 0, 1}, 0, 0, 0},  {{2024, 1, 0}, 0, 0, 0},
      {{2024, 1, 1}, 24, 0, 0}, {{2024, 1, 1}, 0, 60, 0}, {{2024, 1, 1}, 0, 0, 60},
      {{1942, 9, 1}, 0, 30, 0},  // skipped by the 1942 clock change
  };
  for (const auto& t : bad) {
    EXPECT_FALSE(from_ist(t).has_value()) << t.date.year << "-" << t.date.month << "-"
                                          << t.date.day << " " << t.hour << ":" << t.minute;
  }
  // 15:30 less 5 h 30 min is 10:00 UTC, which is 36000 s after the UTC midnight 1709164800.
  // Seconds may be left out.
  EXPECT_EQ(from_ist(CivilDate{2024, 2, 29}, 15, 30), 1709200800 + 0);  // 10:00 UTC
  // With only a date, the result is India midnight, 19800 s before midnight UTC of that date.
  EXPECT_EQ(from_ist(CivilDate{2024, 3, 1}), 1709251200 - 19800);
}

TEST(Ist, ParseLocalConsumesWholeTextAndRejectsImpossibleDates) {
  struct Case {
    const char* text;
    const char* fmt;
    // An empty optional means the text must be refused, so a single comparison covers both
    // outcomes.
    std::optional<std::int64_t> want;
  } cases[] = {
      {"2024-01-15 09:15:00", "%Y-%m-%d %H:%M:%S", 1705290300},
      {"2024-01-15T09:15:00", "%Y-%m-%dT%H:%M:%S", 1705290300},
      {"15/01/2024 09:15", "%d/%m/%Y %H:%M", 1705290300},
      {"1969-12-31 23:59:59", "%Y-%m-%d %H:%M:%S", -19801},
      {"2024-01-15 09:15:00x", "%Y-%m-%d %H:%M:%S", std::nullopt},
      {"2024-01-15 09:15:00 ", "%Y-%m-%d %H:%M:%S", std::nullopt},
      {"2024-01-15 09:15:00.5", "%Y-%m-%d %H:%M:%S", std::nullopt},
      {"2024-01-15", "%Y-%m-%d %H:%M:%S", std::nullopt},
      {"2024-02-30 00:00:00", "%Y-%m-%d %H:%M:%S", std::nullopt},
      {"2023-02-29 00:00:00", "%Y-%m-%d %H:%M:%S", std::nullopt},
      {"2024-01-15 24:00:00", "%Y-%m-%d %H:%M:%S", std::nullopt},
      {"2024-01-15 09:61:00", "%Y-%m-%d %H:%M:%S", std::nullopt},
      {"", "%Y-%m-%d %H:%M:%S", std::nullopt},
      {"garbage", "%Y-%m-%d", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_local(c.text, c.fmt), c.want) << c.text;
}

TEST(Ist, ParseDate) {
  EXPECT_EQ(parse_date("2024-02-29"), (CivilDate{2024, 2, 29}));
  EXPECT_EQ(parse_date("29-02-2024", "%d-%m-%Y"), (CivilDate{2024, 2, 29}));
  EXPECT_EQ(parse_date("1969-12-31"), (CivilDate{1969, 12, 31}));
  for (const char* bad : {"2023-02-29", "2024-02-30", "2024-13-01", "2024-00-10", "2024-01-15x",
                          "2024-01-15 ", "2024/01/15", ""}) {
    EXPECT_FALSE(parse_date(bad).has_value()) << bad;
  }
}

TEST(Ist, ParseInstantAppliesTheTextsOffset) {
  EXPECT_EQ(parse_instant("2024-01-15T09:15:00+0530", "%Y-%m-%dT%H:%M:%S%z"), 1705290300);
  EXPECT_EQ(parse_instant("2024-01-15T03:45:00+0000", "%Y-%m-%dT%H:%M:%S%z"), 1705290300);
  // Without an offset in the text the fields are taken as UTC, unlike parse_local, which reads
  // them as India time. Mixing up the two shifts a result by 19800 s.
  EXPECT_EQ(parse_instant("2024-01-15T03:45:00", "%Y-%m-%dT%H:%M:%S"), 1705290300);
  EXPECT_FALSE(parse_instant("2024-01-15T09:15:00+0530Z", "%Y-%m-%dT%H:%M:%S%z").has_value());
}

// Fractions of a second are dropped, and a leap second :60 counts as :59, so 03:44:60Z gives
// 1705290299. The offset needs its colon, and a time without any offset is refused because its
// instant would be ambiguous.
TEST(Ist, Rfc3339) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> want;
  } cases[] = {
      {"2024-01-15T09:15:00+05:30", 1705290300},
      {"2024-01-15T03:45:00Z", 1705290300},
      {"2024-01-15t03:45:00z", 1705290300},
      {"2024-01-15 03:45:00Z", 1705290300},
      {"2024-01-15T03:45:00.999999Z", 1705290300},
      {"2024-01-14T22:45:00-05:00", 1705290300},
      {"1969-12-31T23:59:59Z", -1},
      {"2024-01-15T03:44:60Z", 1705290299},
      {"2024-01-15T09:15:00", std::nullopt},
      {"2024-01-15T09:15:00+0530", std::nullopt},
      {"2024-01-15T09:15:00+05:30 ", std::nullopt},
      {"2024-01-15T09:15:00.Z", std::nullopt},
      {"2024-02-30T00:00:00Z", std::nullopt},
      {"2024-01-15T24:00:00Z", std::nullopt},
      {"2024-01-15T09:15:00+24:00", std::nullopt},
      {"2024-1-15T09:15:00Z", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_rfc3339(c.text), c.want) << c.text;
}

TEST(Ist, CalendarHelpers) {
  EXPECT_EQ(days_from_civil({1970, 1, 1}), 0);
  EXPECT_EQ(days_from_civil({1969, 12, 31}), -1);
  // 30 years of 365 days plus 7 leap days make 10957 days up to 2000-01-01; January and the leap
  // February add 60, giving 11017.
  EXPECT_EQ(days_from_civil({2000, 3, 1}), 11017);
  EXPECT_EQ(civil_from_days(11017), (CivilDate{2000, 3, 1}));
  EXPECT_EQ(civil_from_days(-1), (CivilDate{1969, 12, 31}));
  EXPECT_EQ(add_days({2024, 2, 28}, 1), (CivilDate{2024, 2, 29}));
  EXPECT_EQ(add_days({2024, 3, 1}, -1), (CivilDate{2024, 2, 29}));
  EXPECT_EQ(add_days({2024, 12, 31}, 1), (CivilDate{2025, 1, 1}));
  // Days of the week count from Sunday as 0.
  EXPECT_EQ(weekday({1970, 1, 1}), 4u);   // Thursday
  EXPECT_EQ(weekday({2024, 1, 15}), 1u);  // Monday
  EXPECT_TRUE(is_valid_date({2000, 2, 29}));
  // 1900 divides by 100 but not by 400, so it has no 29 February; 2000 divides by 400 and has one.
  EXPECT_FALSE(is_valid_date({1900, 2, 29}));
  EXPECT_EQ(format_date(CivilDate{987, 6, 5}), "0987-06-05");
}

TEST(Ist, ExtremeInstantsDoNotOverflow) {
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  EXPECT_FALSE(in_calendar_range(kMax));
  EXPECT_FALSE(in_calendar_range(kMin));
  EXPECT_FALSE(to_ist_checked(kMax).has_value());
  EXPECT_TRUE(to_ist_checked(1705290300).has_value());
  // to_ist clamps an instant beyond the calendar to its last or first year, whereas to_ist_checked
  // returns nothing. Use the checked form where a clamped date would be mistaken for a real one.
  EXPECT_EQ(to_ist(kMax).date.year, 32767);
  EXPECT_EQ(to_ist(kMin).date.year, -32767);
  EXPECT_FALSE(format_date(kMax).empty());
  // The packed number is unsigned, so it cannot hold the negative year and comes out as 0.
  EXPECT_EQ(yyyymmdd(kMin), 0u);
}

// One TimeTexts fed a run of instants, as a feed's frames come: the same
// second again, the next second, across midnight both ways, the wartime and
// older offsets, the calendar's ends. Each answer equals a fresh formatting.
TEST(Ist, TimeTextsKeepUpWithEveryChange) {
  constexpr std::int64_t kMidnight = 1'704'220'200;  // 2024-01-03 00:00:00 IST
  std::vector<std::int64_t> run = {kMidnight - 1, kMidnight - 1, kMidnight, kMidnight + 1,
                                   kMidnight - 1, kMidnight + 86'399, kMidnight + 86'400};
  for (const auto& c : kInstants) run.push_back(c.secs);
  for (std::int64_t s : {-5000000000LL, -3645237209LL, -3645237208LL, -891581401LL, -891581400LL,
                         -764145001LL, -764145000LL}) {
    run.push_back(s);
  }
  run.push_back(std::numeric_limits<std::int64_t>::max());
  run.push_back(std::numeric_limits<std::int64_t>::min());
  // An ordinary instant after both extremes shows that clamped texts do not linger in the object.
  run.push_back(kMidnight);
  // A single object must live through the whole run: a new one per instant would never meet texts
  // left from the previous update.
  TimeTexts texts;
  for (std::int64_t s : run) {
    texts.update(s);
    EXPECT_EQ(texts.secs(), s);
    EXPECT_EQ(texts.time(), format_time(s)) << s;
    EXPECT_EQ(texts.date(), format_date(s)) << s;
  }
  // Constructing from seconds gives ready texts with no update call first.
  const TimeTexts fresh(kInstants[5].secs);
  EXPECT_EQ(fresh.date() + " " + fresh.time(), "2024-01-15 09:15:00");
}

TEST(Ist, NowIsAfter2024) {
  // 1704067200 is 2024-01-01 00:00 UTC, so this test depends on the machine's clock being set.
  EXPECT_GT(now_unix_secs(), 1704067200);
  EXPECT_GE(today(), (CivilDate{2024, 1, 1}));
}

}  // namespace
}  // namespace tarvine::ist
