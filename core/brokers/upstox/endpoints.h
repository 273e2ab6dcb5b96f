#pragma once
// Where the Upstox adapter connects. Production hosts by default; tests point
// them at fakes on 127.0.0.1.

#include <optional>
#include <string>

namespace tarvine {

struct UpstoxEndpoints {
  std::string v3_base = "https://api.upstox.com/v3";      // + "/feed/...", "/historical-candle/..."
  std::string assets_host = "https://assets.upstox.com";  // + "/market-quote/instruments/..."
  std::optional<std::string> extra_ca_file;               // PEM trusted besides the system roots
};

}  // namespace tarvine
