// Windows: India's periods from the Asia/Kolkata zone file built into the
// program, so no time-zone database is needed on the user's machine.
#include "core/base/ist_zone.h"

namespace tarvine {
std::span<const unsigned char> embedded_india_tzif();
}

namespace tarvine::ist {

std::vector<ZonePeriod> india_zone_periods() { return parse_tzif(embedded_india_tzif()); }

}  // namespace tarvine::ist
