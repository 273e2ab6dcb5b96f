/*
 * Turns the detected architecture and the found installs into the texts the tab and its log show,
 * and keeps the backfill day count in range. The functions hold no state. For an edited day count,
 * backfill_days_from converts the number first and clamp_backfill_days then limits it.
 */
#include "feeder/tabs/amibroker_logic.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

namespace tarvine {

std::string_view bitness_text(AmiBrokerArch arch) {
  switch (arch) {
    case AmiBrokerArch::X64: return "64-bit (x64)";
    case AmiBrokerArch::X86: return "32-bit (x86)";
    case AmiBrokerArch::Unknown: break;
  }
  return {};
}

BitnessLine bitness_line(AmiBrokerArch arch) {
  // Handled first because bitness_text is empty here and would leave a gap in the success
  // sentence.
  if (arch == AmiBrokerArch::Unknown) {
    return {false,
            "Broker.exe not found in this folder \xE2\x80\x94 click Auto-Detect or browse to your "
            "AmiBroker install."};
  }
  const std::string_view bits = bitness_text(arch);
  return {true, fmt::format("Detected: AmiBroker {} (Broker.exe verified \xE2\x80\x94 will install "
                            "matching {} plugin DLL)",
                            bits, bits)};
}

std::vector<std::string> detect_log_lines(const std::vector<AmiBrokerInstall>& installs) {
  if (installs.empty()) {
    return {"AmiBroker Auto-Detect: no Broker.exe found in Registry or Program Files."};
  }
  std::vector<std::string> lines;
  for (const AmiBrokerInstall& install : installs) {
    lines.push_back(fmt::format("Detected AmiBroker {} at {} [{}]", bitness_text(install.arch),
                                install.folder, install.source));
  }
  return lines;
}

std::uint32_t clamp_backfill_days(std::uint32_t days) {
  return std::clamp(days, kBackfillDaysMin, kBackfillDaysMax);
}

std::uint32_t backfill_days_from(double value) {
  // Written as a negated test because comparisons with NaN are false.
  if (!(value > 0.0)) return 0;  // negatives and NaN
  // Checked before the cast, since converting an out-of-range double is undefined: 7.9 gives 7,
  // 1e12 gives the largest uint32.
  constexpr double kMax = std::numeric_limits<std::uint32_t>::max();
  return value >= kMax ? std::numeric_limits<std::uint32_t>::max()
                       : static_cast<std::uint32_t>(std::trunc(value));
}

}  // namespace tarvine
