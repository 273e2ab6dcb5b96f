#pragma once
// The one bar record: back-fill results, bars built from ticks, plugin replies
// and import files all use it.

#include <cstdint>

namespace tarvine {

struct Bar {
  std::int64_t time_secs = 0;  // Unix seconds of the bar's start
  double open = 0.0;
  double high = 0.0;
  double low = 0.0;
  double close = 0.0;
  std::uint64_t volume = 0;
  std::uint64_t open_interest = 0;
  std::uint32_t date = 0;  // YYYYMMDD, India time of time_secs
  std::uint32_t time = 0;  // HHMMSS without leading zeros, India time of time_secs

  bool operator==(const Bar&) const = default;
};

}  // namespace tarvine
