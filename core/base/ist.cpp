/*
 * Converts between Unix seconds and India wall-clock dates, times and texts. Going to local time,
 * an instant is clamped to the calendar, the zone offset is added and the sum is split into day
 * and second of day; going back, the offset is found by testing zone periods. The zone data is
 * loaded once on first use and then shared read-only, with a fixed offset if none is usable.
 * Parsers and checked conversions return an empty optional on bad input, while formatting clamps
 * out-of-range instants.
 */
#include "core/base/ist.h"

// g++ 12 flags a false "may be used uninitialized" inside date.h's parser.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <date/date.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <sstream>
#include <vector>

#include "core/base/ist_zone.h"

namespace tarvine::ist {
namespace {

using std::chrono::seconds;
using date::days;

// The year range that the date library can represent.
constexpr int kMinYear = -32767;
constexpr int kMaxYear = 32767;
constexpr std::int32_t kIndiaOffset = 19800;  // +05:30, used only when no tz database is found
constexpr std::int64_t kSecsPerDay = 86400;

// Rounds down where C++ division rounds toward zero: floor_div(-1, 86400) is -1, not 0. Times
// before 1970 depend on this to land on the right day.
constexpr std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  const std::int64_t q = a / b;
  return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

constexpr std::int64_t civil_days(int y, unsigned m, unsigned d) {
  return date::sys_days{date::year{y} / date::month{m} / date::day{d}}.time_since_epoch().count();
}

// First and last Unix second whose India date still lies within the calendar
// (with margin for any offset the zone ever had).
const std::int64_t kMinSecs = civil_days(kMinYear, 1, 2) * kSecsPerDay;
const std::int64_t kMaxSecs = civil_days(kMaxYear, 12, 30) * kSecsPerDay;
// The calendar's first and last day, computed once: every tick's time passes here.
constexpr std::int64_t kMinDay = civil_days(kMinYear, 1, 1);
constexpr std::int64_t kMaxDay = civil_days(kMaxYear, 12, 31);

// Asia/Kolkata's periods, with the one around the present cached: every
// instant since 1945 falls in it, so the hot path is a compare.
struct Zone {
  // Sorted by begin, as period_at needs. Empty means no usable zone data, and the defaults below
  // then apply to all instants.
  std::vector<ZonePeriod> periods;
  std::int64_t begin = std::numeric_limits<std::int64_t>::min();
  std::int64_t end = std::numeric_limits<std::int64_t>::max();
  std::int32_t offset = kIndiaOffset;
  std::string abbrev = "IST";
};

const ZonePeriod* period_at(const std::vector<ZonePeriod>& periods, std::int64_t secs) {
  // Finds the first period that starts after secs; the one before it is the sole candidate. The
  // result is null before the first period or at or past the candidate's end, which is exclusive.
  const auto after = std::upper_bound(periods.begin(), periods.end(), secs,
                                      [](std::int64_t s, const ZonePeriod& p) { return s < p.begin; });
  if (after == periods.begin()) return nullptr;
  const ZonePeriod& p = *(after - 1);
  return secs < p.end ? &p : nullptr;
}

Zone load_zone() {
  Zone z;
  // No usable zone data: India's fixed offset is the best answer left.
  z.periods = india_zone_periods();
  const ZonePeriod* present = period_at(z.periods, 1'700'000'000);
  if (!present) {
    // Clearing leaves one test, periods.empty(), for the fallback, which the functions below check
    // before searching.
    z.periods.clear();
    return z;
  }
  z.begin = present->begin;
  z.end = present->end;
  z.offset = present->offset;
  z.abbrev = present->abbrev;
  return z;
}

const Zone& zone() {
  // Loaded on the first call, and once even if several threads arrive together.
  static const Zone z = load_zone();
  return z;
}

std::int64_t clamp_secs(std::int64_t s) { return std::clamp(s, kMinSecs, kMaxSecs); }

struct OffsetInfo {
  std::int32_t offset;
  std::string abbrev;
};

OffsetInfo offset_info_at(std::int64_t secs) {
  const Zone& z = zone();
  // The cached period is tested with the raw instant; clamping is needed just for the search
  // below.
  if (z.periods.empty() || (secs >= z.begin && secs < z.end)) return {z.offset, z.abbrev};
  const ZonePeriod* p = period_at(z.periods, clamp_secs(secs));
  if (!p) return {z.offset, z.abbrev};
  return {p->offset, p->abbrev};
}

// The hot path of every conversion: a compare for any instant since 1945.
std::int32_t offset_at(std::int64_t clamped_secs) {
  // Reads the offset directly, because offset_info_at also copies the abbreviation string.
  const Zone& z = zone();
  return (z.periods.empty() || (clamped_secs >= z.begin && clamped_secs < z.end))
             ? z.offset
             : offset_info_at(clamped_secs).offset;
}

// Local seconds -> the day (since 1970-01-01) and the second within it.
struct LocalSplit {
  std::int64_t day;
  unsigned second_of_day;
};
LocalSplit split_local(std::int64_t local) {
  // Rounding down keeps the second in 0 to 86399: local -1 becomes day -1, second 86399, which is
  // 23:59:59.
  const std::int64_t day = floor_div(local, kSecsPerDay);
  return {day, static_cast<unsigned>(local - day * kSecsPerDay)};
}

CivilDateTime civil_from_local(std::int64_t local) {
  const auto [day, tod] = split_local(local);
  // Second 45296 of the day gives 45296 / 3600 = 12, 754 % 60 = 34 and 45296 % 60 = 56, so
  // 12:34:56.
  return CivilDateTime{civil_from_days(day), tod / 3600, tod / 60 % 60, tod % 60};
}

// Local seconds (India wall clock read as if it were UTC) -> Unix seconds.
std::optional<std::int64_t> local_to_unix(std::int64_t local) {
  const Zone& z = zone();
  if (z.periods.empty()) return local - kIndiaOffset;
  // Tries the present offset first: with 19800, local 19800 (05:30 on 1970-01-01) gives Unix
  // second 0.
  const std::int64_t guess = local - z.offset;
  // A day clear of the period's start, so a repeated hour before it cannot apply.
  if (guess >= z.begin + kSecsPerDay && guess < z.end) return guess;
  // The wall-clock time lies in the periods whose span, shifted by their own
  // offset, covers it: none when a clock change skipped it; several when it
  // was repeated, of which the first occurrence is taken.
  for (const ZonePeriod& p : z.periods) {
    // Each period is tried with its own offset, and a match counts only if the resulting instant
    // lies inside that same period. Going through them in time order is what makes the first
    // occurrence win.
    const std::int64_t at = local - p.offset;
    if (at >= p.begin && at < p.end) return at;
  }
  return std::nullopt;
}

bool valid_time(unsigned h, unsigned m, unsigned s) { return h < 24 && m < 60 && s < 60; }

std::optional<std::int64_t> local_secs(const CivilDateTime& t) {
  if (!is_valid_date(t.date) || !valid_time(t.hour, t.minute, t.second)) return std::nullopt;
  // The validity test above must come first, since the day count is meaningful only for a real
  // date.
  return days_from_civil(t.date) * kSecsPerDay + t.hour * 3600 + t.minute * 60 + t.second;
}

// Fills exactly width characters from the right, padding with zeros: 7 in width 2 is "07". Higher
// digits that do not fit are dropped, so callers choose the width to match.
void put_digits(char* out, unsigned value, int width) {
  for (int i = width - 1; i >= 0; --i) {
    out[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
}

// "%H:%M:%S" into `out`, whose storage is reused.
void put_time_text(std::string& out, unsigned hour, unsigned minute, unsigned second) {
  // Filling with colons puts the separators at positions 2 and 5; the digits then overwrite the
  // rest.
  out.assign(8, ':');
  put_digits(out.data(), hour, 2);
  put_digits(out.data() + 3, minute, 2);
  put_digits(out.data() + 6, second, 2);
}

std::string date_text(const CivilDate& d) {
  // Same form as the date library's %Y-%m-%d: at least four year digits.
  std::string out;
  const bool negative = d.year < 0;
  const unsigned y = static_cast<unsigned>(negative ? -d.year : d.year);
  // Years reach 32767 at most, so five digits suffice. Year -44 is written as "-0044".
  const int ywidth = y > 9999 ? 5 : 4;
  // The 6 covers "-MM-DD"; the optional sign and the year digits come before it.
  out.resize((negative ? 1 : 0) + ywidth + 6);
  char* p = out.data();
  if (negative) *p++ = '-';
  put_digits(p, y, ywidth);
  p += ywidth;
  *p++ = '-';
  put_digits(p, d.month, 2);
  p[2] = '-';
  put_digits(p + 3, d.day, 2);
  return out;
}

template <class Parsed>
bool parse_whole(std::string_view text, std::string_view fmt, Parsed& value) {
  std::istringstream in{std::string(text)};
  in >> date::parse(std::string(fmt), value);
  // Failure is checked before looking for leftovers. Text after the part that matches the format
  // makes the parse fail as a whole.
  if (in.fail()) return false;
  return in.peek() == std::char_traits<char>::eof();
}

bool read_digits(std::string_view s, std::size_t pos, std::size_t count, unsigned& value) {
  // Too short a text is refused before any character is read. Signs and spaces are refused too,
  // and value is meaningful only when true is returned.
  if (pos + count > s.size()) return false;
  value = 0;
  for (std::size_t i = pos; i < pos + count; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    value = value * 10 + static_cast<unsigned>(s[i] - '0');
  }
  return true;
}

}  // namespace

bool in_calendar_range(std::int64_t unix_secs) {
  return unix_secs >= kMinSecs && unix_secs <= kMaxSecs;
}

std::int32_t utc_offset_secs(std::int64_t unix_secs) { return offset_info_at(unix_secs).offset; }

CivilDateTime to_ist(std::int64_t unix_secs) {
  // Instants outside the calendar are pinned to its edge; to_ist_checked reports them instead.
  const std::int64_t s = clamp_secs(unix_secs);
  return civil_from_local(s + offset_at(s));
}

const TimeTexts& TimeTexts::update(std::int64_t unix_secs) {
  // Compares the raw instant, and the raw one is stored below, so a repeated out-of-range value
  // also returns early.
  if (set_ && unix_secs == secs_) return *this;
  const std::int64_t s = clamp_secs(unix_secs);
  const auto [day, tod] = split_local(s + offset_at(s));
  put_time_text(time_, tod / 3600, tod / 60 % 60, tod % 60);
  // The day is the local one, so the date text is rebuilt at India midnight and kept for the other
  // updates that day. The first call has no day to compare and builds both texts.
  if (!set_ || day != day_) {
    day_ = day;
    date_ = date_text(civil_from_days(day));
  }
  secs_ = unix_secs;
  set_ = true;
  return *this;
}

std::optional<CivilDateTime> to_ist_checked(std::int64_t unix_secs) {
  if (!in_calendar_range(unix_secs)) return std::nullopt;
  return to_ist(unix_secs);
}

std::optional<std::int64_t> from_ist(const CivilDateTime& local) {
  const auto secs = local_secs(local);
  if (!secs) return std::nullopt;
  return local_to_unix(*secs);
}

std::optional<std::int64_t> from_ist(const CivilDate& date, unsigned hour, unsigned minute,
                                     unsigned second) {
  return from_ist(CivilDateTime{date, hour, minute, second});
}

std::int64_t now_unix_secs() {
  // floor gives the second that has begun, also for clock values before 1970.
  return std::chrono::floor<seconds>(std::chrono::system_clock::now()).time_since_epoch().count();
}

CivilDate today() { return date_of(now_unix_secs()); }

CivilDate date_of(std::int64_t unix_secs) { return to_ist(unix_secs).date; }

bool is_valid_date(const CivilDate& d) {
  // Must precede the library call: date::year keeps 16 bits, so year 67560 would wrap to 2024 and
  // look valid.
  if (d.year < kMinYear || d.year > kMaxYear) return false;
  return (date::year{d.year} / date::month{d.month} / date::day{d.day}).ok();
}

// Does not validate; callers with untested dates should ask is_valid_date first.
std::int64_t days_from_civil(const CivilDate& d) { return civil_days(d.year, d.month, d.day); }

CivilDate civil_from_days(std::int64_t day) {
  const date::year_month_day ymd{
      date::sys_days{days{static_cast<int>(std::clamp(day, kMinDay, kMaxDay))}}};
  return CivilDate{static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                   static_cast<unsigned>(ymd.day())};
}

unsigned weekday(const CivilDate& d) {
  // Counts from Sunday = 0 to Saturday = 6; 1970-01-01, a Thursday, gives 4.
  return date::weekday{date::sys_days{days{static_cast<int>(days_from_civil(d))}}}.c_encoding();
}

CivilDate add_days(const CivilDate& d, std::int64_t n) {
  // Going through the day count handles month ends and leap years: 2024-02-28 plus 2 is
  // 2024-03-01. Negative n goes back, and results beyond the calendar stop at its edge.
  return civil_from_days(days_from_civil(d) + n);
}

std::string format_date(std::int64_t unix_secs) { return date_text(to_ist(unix_secs).date); }

std::string format_date(const CivilDate& d) { return date_text(d); }

std::string format_time(std::int64_t unix_secs) {
  const CivilDateTime t = to_ist(unix_secs);
  std::string out;
  put_time_text(out, t.hour, t.minute, t.second);
  return out;
}

std::string format(std::int64_t unix_secs, std::string_view fmt) {
  const std::int64_t s = clamp_secs(unix_secs);
  const OffsetInfo info = offset_info_at(s);
  const seconds offset{info.offset};
  // The local time already includes the offset; the offset and abbreviation are passed along so
  // that %z and %Z can print them.
  const date::local_seconds local{seconds{s + info.offset}};
  std::ostringstream out;
  // The copy of fmt supplies the terminating zero that to_stream needs and a string_view may lack.
  date::to_stream(out, std::string(fmt).c_str(), local, &info.abbrev, &offset);
  return out.str();
}

std::uint32_t yyyymmdd(std::int64_t unix_secs) {
  const CivilDate d = to_ist(unix_secs).date;
  // A negative year has no unsigned form, so 0 stands for it; 2024-03-05 gives 20240305.
  if (d.year < 0) return 0;
  return static_cast<std::uint32_t>(d.year) * 10000 + d.month * 100 + d.day;
}

std::uint32_t hhmmss(std::int64_t unix_secs) {
  const CivilDateTime t = to_ist(unix_secs);
  // Leading zeros vanish in the number: 09:05:07 gives 90507.
  return t.hour * 10000 + t.minute * 100 + t.second;
}

std::optional<std::int64_t> parse_local(std::string_view text, std::string_view fmt) {
  date::local_seconds tp;
  if (!parse_whole(text, fmt, tp)) return std::nullopt;
  // Well-formed text can still yield nothing, when a clock change skipped that wall-clock time.
  return local_to_unix(tp.time_since_epoch().count());
}

std::optional<CivilDate> parse_date(std::string_view text, std::string_view fmt) {
  date::year_month_day ymd;
  if (!parse_whole(text, fmt, ymd) || !ymd.ok()) return std::nullopt;
  const CivilDate d{static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                    static_cast<unsigned>(ymd.day())};
  if (!is_valid_date(d)) return std::nullopt;
  return d;
}

std::optional<std::int64_t> parse_instant(std::string_view text, std::string_view fmt) {
  date::sys_seconds tp;
  // The text is read as UTC unless the format parses an offset with %z, which the library then
  // subtracts.
  if (!parse_whole(text, fmt, tp)) return std::nullopt;
  return tp.time_since_epoch().count();
}

std::optional<std::int64_t> parse_rfc3339(std::string_view s) {
  unsigned y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0;
  // The length test comes before the direct index reads; 19 characters cover everything up to the
  // seconds.
  if (!read_digits(s, 0, 4, y) || s.size() < 19 || s[4] != '-' || !read_digits(s, 5, 2, mo) ||
      s[7] != '-' || !read_digits(s, 8, 2, d) ||
      (s[10] != 'T' && s[10] != 't' && s[10] != ' ') || !read_digits(s, 11, 2, h) ||
      s[13] != ':' || !read_digits(s, 14, 2, mi) || s[16] != ':' || !read_digits(s, 17, 2, sec)) {
    return std::nullopt;
  }
  std::size_t pos = 19;
  if (pos < s.size() && s[pos] == '.') {
    // Fraction digits are checked but dropped, so 10:00:00.999 counts as 10:00:00. At least one
    // must follow the dot.
    const std::size_t start = ++pos;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') ++pos;
    if (pos == start) return std::nullopt;
  }
  // The zone part is required: a time that stops after the seconds is refused, not taken as local.
  if (pos >= s.size()) return std::nullopt;
  std::int64_t offset = 0;
  if (s[pos] == 'Z' || s[pos] == 'z') {
    ++pos;
  } else if (s[pos] == '+' || s[pos] == '-') {
    unsigned oh = 0, om = 0;
    // The size test must stay ahead of s[pos + 3], which would otherwise read past the end.
    if (!read_digits(s, pos + 1, 2, oh) || pos + 3 >= s.size() || s[pos + 3] != ':' ||
        !read_digits(s, pos + 4, 2, om) || oh > 23 || om > 59) {
      return std::nullopt;
    }
    offset = (s[pos] == '-' ? -1 : 1) * static_cast<std::int64_t>(oh * 3600 + om * 60);
    pos += 6;
  } else {
    return std::nullopt;
  }
  // Text after the zone part makes the whole input invalid.
  if (pos != s.size()) return std::nullopt;
  if (sec == 60) sec = 59;  // a leap second counts as the second before it
  const CivilDate date{static_cast<int>(y), mo, d};
  if (!is_valid_date(date) || !valid_time(h, mi, sec)) return std::nullopt;
  // Subtracting the offset turns local time into UTC: 2024-01-01T05:30:00+05:30 has offset 19800
  // and gives 1704067200, midnight UTC.
  return days_from_civil(date) * kSecsPerDay + h * 3600 + mi * 60 + sec - offset;
}

}  // namespace tarvine::ist
