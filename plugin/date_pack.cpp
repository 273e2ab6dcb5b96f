/*
 * Splits decimal date and time numbers into digit groups and shifts each into its bit field.
 */
#include "plugin/date_pack.h"

namespace tarvine::plugin {

std::uint64_t pack_date_time(std::uint32_t date, std::uint32_t time, bool daily) {
  // 20240315 gives 2024, 3 and 15; the masks keep an oversized part out of its neighbour's bits.
  const std::uint64_t year = (date / 10000) & 0xFFF;
  const std::uint64_t month = ((date / 100) % 100) & 0xF;
  const std::uint64_t day = (date % 100) & 0x1F;
  std::uint64_t packed = (year << 52) | (month << 48) | (day << 43);
  if (daily) return packed | kEndOfDayMark;
  const std::uint64_t hour = (time / 10000) & 0x1F;
  const std::uint64_t minute = ((time / 100) % 100) & 0x3F;
  const std::uint64_t second = (time % 100) & 0x3F;
  packed |= (hour << 38) | (minute << 32) | (second << 26);
  return packed;
}

}  // namespace tarvine::plugin
