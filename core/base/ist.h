#pragma once
// India Standard Time (the tz database's Asia/Kolkata rules). Every conversion
// between Unix seconds and India calendar dates/times goes through here.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/result.h"

namespace tarvine::ist {

struct CivilDate {
  int year = 1970;
  unsigned month = 1;  // 1..12
  unsigned day = 1;    // 1..31
  auto operator<=>(const CivilDate&) const = default;
};

struct CivilDateTime {
  CivilDate date;
  unsigned hour = 0, minute = 0, second = 0;
  auto operator<=>(const CivilDateTime&) const = default;
};

// Unix seconds -> India local date and time.
CivilDateTime to_ist(std::int64_t unix_secs);
// India local date and time -> Unix seconds; nullopt when not a real calendar date/time.
std::optional<std::int64_t> from_ist(const CivilDateTime& local);
std::optional<std::int64_t> from_ist(const CivilDate& date, unsigned hour = 0,
                                     unsigned minute = 0, unsigned second = 0);

// Current Unix seconds (system clock).
std::int64_t now_unix_secs();
// Today's India date.
CivilDate today();
CivilDate date_of(std::int64_t unix_secs);

bool is_valid_date(const CivilDate& d);
// Days since 1970-01-01 for a civil date, and back (proleptic Gregorian).
std::int64_t days_from_civil(const CivilDate& d);
CivilDate civil_from_days(std::int64_t days);

// The India-time texts of one instant, kept for the next: a feed's ticks
// mostly share their second and nearly always their day, so the time is
// formatted again only when the second changes and the date only when the day
// does. The texts equal format_time and format_date of secs().
class TimeTexts {
 public:
  TimeTexts() = default;
  explicit TimeTexts(std::int64_t unix_secs) { update(unix_secs); }
  const TimeTexts& update(std::int64_t unix_secs);
  std::int64_t secs() const { return secs_; }
  const std::string& time() const { return time_; }  // "%H:%M:%S"
  const std::string& date() const { return date_; }  // "%Y-%m-%d"

 private:
  std::int64_t secs_ = 0;
  std::int64_t day_ = 0;  // India days since 1970-01-01 of date_
  bool set_ = false;
  std::string time_;
  std::string date_;
};

// "%Y-%m-%d" and "%H:%M:%S" of the India time of `unix_secs`.
std::string format_date(std::int64_t unix_secs);
std::string format_time(std::int64_t unix_secs);
// strftime-style formatting of the India time of `unix_secs` (date library's format).
std::string format(std::int64_t unix_secs, std::string_view fmt);
std::string format_date(const CivilDate& d);  // "%Y-%m-%d"
// YYYYMMDD and HHMMSS (no leading zeros) integers of the India time of `unix_secs`.
std::uint32_t yyyymmdd(std::int64_t unix_secs);
std::uint32_t hhmmss(std::int64_t unix_secs);

// Parses `text` with a strftime-style `fmt` as India local time; the whole text
// must be consumed. nullopt when it does not fit or is not a real date/time.
std::optional<std::int64_t> parse_local(std::string_view text, std::string_view fmt);
std::optional<CivilDate> parse_date(std::string_view text, std::string_view fmt = "%Y-%m-%d");

// The calendar covers the years -32767 to 32767. `to_ist` clamps instants
// outside it to its ends; the checked form says nullopt instead.
bool in_calendar_range(std::int64_t unix_secs);
std::optional<CivilDateTime> to_ist_checked(std::int64_t unix_secs);
// Seconds east of UTC that India time had at `unix_secs` (19800 since 1945).
std::int32_t utc_offset_secs(std::int64_t unix_secs);
// 0 = Sunday .. 6 = Saturday.
unsigned weekday(const CivilDate& d);
CivilDate add_days(const CivilDate& d, std::int64_t days);
// Parses an instant whose text carries its own offset (fmt with %z, e.g.
// "%Y-%m-%dT%H:%M:%S%z"); without %z the text is read as UTC. Whole text consumed.
std::optional<std::int64_t> parse_instant(std::string_view text, std::string_view fmt);
// RFC 3339 date-time: "2024-01-02T09:15:00+05:30", "...Z", optional fraction
// (cut off), "t" or a blank in place of "T", second 60 read as 59.
std::optional<std::int64_t> parse_rfc3339(std::string_view text);

}  // namespace tarvine::ist
