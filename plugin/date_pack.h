#pragma once
// AmiBroker's packed date-time: year 12 bits (52-63), month 4 (48-51), day 5
// (43-47), hour 5 (38-42), minute 6 (32-37), second 6 (26-31), then
// millisecond, microsecond, reserved and pad bits, all left 0 here.

#include <cstdint>

namespace tarvine::plugin {

// All 43 bits below the day field: the host's mark of a daily bar.
inline constexpr std::uint64_t kEndOfDayMark = 0x7FFFFFFFFFFull;

// `date` is YYYYMMDD, `time` HHMMSS; a daily key ignores the time.
std::uint64_t pack_date_time(std::uint32_t date, std::uint32_t time, bool daily);

}  // namespace tarvine::plugin
