#pragma once
// One row of a broker's instrument master, shared by every broker parser, the
// masters cache, the watchlist mapping and the instrument search.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/config/records.h"

namespace tarvine {

// Field order is also the key order of the masters cache file.
struct InstrumentRecord {
  BrokerType broker_type = BrokerType::dhan;
  std::string broker_token;
  std::string broker_symbol;
  std::string amibroker_symbol;
  std::string name;
  std::string exchange;
  std::string instrument_type;
  std::optional<std::string> expiry;
  std::optional<double> strike;
  std::uint32_t lot_size = 0;
  double tick_size = 0.0;
  bool operator==(const InstrumentRecord&) const = default;
};

using InstrumentMaster = std::vector<InstrumentRecord>;

}  // namespace tarvine
