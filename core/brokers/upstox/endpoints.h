#pragma once
// Where the Upstox adapter connects. Production hosts by default; tests point
// them at fakes on 127.0.0.1.

#include <optional>
#include <string>

#include "core/net/endpoints.h"

namespace tarvine {

struct UpstoxEndpoints {
  std::string v3_base = "https://api.upstox.com/v3";      // + "/feed/...", "/historical-candle/..."
  std::string assets_host = "https://assets.upstox.com";  // + "/market-quote/instruments/..."
  std::optional<std::string> extra_ca_file;               // PEM trusted besides the system roots
};

inline UpstoxEndpoints upstox_endpoints(const BrokerEndpoints& endpoints,
                                        std::optional<std::string> extra_ca_file = std::nullopt) {
  return {endpoints.upstox_v3_base, endpoints.upstox_assets_host, std::move(extra_ca_file)};
}

}  // namespace tarvine
