#pragma once
// Ticks and bar-store readings shared by the import route's tests.

#include <cstdint>
#include <string>

#include "core/bridge/bar_store.h"
#include "core/market/live_tick.h"

namespace tarvine::testing {

// A tick of 2024-01-05 with cumulative volume 0: each tick adds its own quantity.
inline LiveTick import_tick(const std::string& symbol, const std::string& time, double price, std::uint64_t qty,
                            std::uint64_t oi = 0) {
  LiveTick t;
  t.broker_key = "NSE:" + symbol;
  t.symbol = symbol;
  t.date = "2024-01-05";
  t.time = time;
  t.source = "test";
  t.last_price = price;
  t.last_qty = qty;
  t.open_interest = oi;
  t.time_secs = 1704426330;
  return t;
}

inline std::uint64_t pending_volume(const BarStore& store, const std::string& symbol) {
  for (const auto& [ticker, entry] : store.snapshot_pending()) {
    if (ticker == symbol) return entry.volume;
  }
  return 0;
}

}  // namespace tarvine::testing
