#pragma once
// One live quote of one instrument, as every broker stream produces it.

#include <cstdint>
#include <string>

namespace tarvine {

struct LiveTick {
  std::string broker_key;  // the broker-side key of the instrument
  std::string symbol;      // host (AmiBroker) ticker
  std::string time;        // "%H:%M:%S", India time
  std::string date;        // "%Y-%m-%d", India time
  std::string source;      // stream's source tag, e.g. "dhan_ws_v2"
  double last_price = 0.0;
  std::uint64_t last_qty = 0;
  double open = 0.0;
  double high = 0.0;
  double low = 0.0;
  double close = 0.0;
  std::uint64_t volume = 0;  // cumulative day volume
  std::uint64_t open_interest = 0;
  double bid = 0.0;
  double ask = 0.0;
  std::int64_t time_secs = 0;  // Unix seconds of the same instant as time/date

  bool operator==(const LiveTick&) const = default;
};

}  // namespace tarvine
