#pragma once
// The AmiBroker & Backfill tab's texts and value rules, without drawing.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/bridge/amibroker_arch.h"
#include "core/bridge/amibroker_detect.h"

namespace tarvine {

inline constexpr std::array<std::string_view, 6> kBackfillIntervals{"1m",  "5m",  "15m",
                                                                    "30m", "60m", "1D"};
inline constexpr std::uint32_t kBackfillDaysMin = 1;
inline constexpr std::uint32_t kBackfillDaysMax = 365;

// "64-bit (x64)", "32-bit (x86)"; empty for Unknown.
std::string_view bitness_text(AmiBrokerArch arch);

struct BitnessLine {
  bool detected = false;  // success look; else the warning look
  std::string text;
};
BitnessLine bitness_line(AmiBrokerArch arch);

// The log lines of an "Auto-Detect" click, in order.
std::vector<std::string> detect_log_lines(const std::vector<AmiBrokerInstall>& installs);

// The days control's value kept in its range.
std::uint32_t clamp_backfill_days(std::uint32_t days);
// The control's number written back: truncated, negatives become 0.
std::uint32_t backfill_days_from(double value);

}  // namespace tarvine
