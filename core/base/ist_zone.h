#pragma once
// India's time-zone history as a list of periods, the form ist.cpp works on.
// Where it comes from differs by system: the tz database on Linux; on Windows,
// which has no such database, a copy of Asia/Kolkata's compiled zone file that
// is built into the program.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tarvine::ist {

struct ZonePeriod {
  std::int64_t begin = 0;  // first Unix second of the period
  std::int64_t end = 0;    // first Unix second after it
  std::int32_t offset = 0;  // seconds east of UTC
  std::string abbrev;
  bool operator==(const ZonePeriod&) const = default;
};

// Asia/Kolkata's periods in time order, the first beginning at INT64_MIN and
// the last ending at INT64_MAX; empty when no zone data can be found.
std::vector<ZonePeriod> india_zone_periods();

// The periods described by a compiled tz zone file (TZif, versions 1 to 4),
// or empty when `bytes` is not one. Only the recorded transitions are used:
// a zone whose rules go on changing after its last transition (a footer with
// daylight saving) is not representable here and is refused.
std::vector<ZonePeriod> parse_tzif(std::span<const unsigned char> bytes);

}  // namespace tarvine::ist
