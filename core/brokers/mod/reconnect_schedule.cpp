/*
 * Turns a retry into status text: the third gives "Retry 3 in 10s".
 */
#include "core/brokers/mod/reconnect_schedule.h"

#include <fmt/format.h>

namespace tarvine {

std::string reconnect_status_text(const ReconnectSchedule::Retry& retry) {
  return fmt::format("Retry {} in {}s", retry.attempt, retry.delay_secs);
}

}  // namespace tarvine
