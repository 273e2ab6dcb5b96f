// Linux: India's periods read from the system's tz database.
#include <date/tz.h>

#include <limits>

#include "core/base/ist_zone.h"

namespace tarvine::ist {

std::vector<ZonePeriod> india_zone_periods() {
  std::vector<ZonePeriod> periods;
  try {
    const date::time_zone* tz = date::locate_zone("Asia/Kolkata");
    date::sys_seconds at = date::sys_days{date::year::min() / date::January / 1};
    for (;;) {
      const date::sys_info info = tz->get_info(at);
      // Past its last transition the database hands back the present period again.
      if (!periods.empty() && info.end <= at) break;
      periods.push_back({periods.empty() ? std::numeric_limits<std::int64_t>::min()
                                         : info.begin.time_since_epoch().count(),
                         info.end.time_since_epoch().count(),
                         static_cast<std::int32_t>(info.offset.count()), info.abbrev});
      at = info.end;
    }
    if (!periods.empty()) periods.back().end = std::numeric_limits<std::int64_t>::max();
  } catch (const std::exception&) {
    periods.clear();
  }
  return periods;
}

}  // namespace tarvine::ist
