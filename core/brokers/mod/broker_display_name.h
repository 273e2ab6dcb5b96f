#pragma once
// The broker names that login and connection texts show to the user.

#include <string_view>

#include "core/config/records.h"

namespace tarvine {

inline std::string_view broker_display_name(BrokerType broker) {
  switch (broker) {
    case BrokerType::dhan:
      return "DhanHQ";
    case BrokerType::fyers:
      return "FYERS";
    case BrokerType::upstox:
      return "Upstox";
    case BrokerType::aliceblue:
      return "AliceBlue";
    case BrokerType::kotak:
      return "Kotak Neo";
    case BrokerType::mstock:
      return "mStock";
    case BrokerType::zerodha:
      return "Zerodha";
  }
  return "Unknown";
}

}  // namespace tarvine
