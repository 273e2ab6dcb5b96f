#pragma once
// Where the Zerodha Kite adapter connects. Production hosts by default
// (BrokerEndpoints' kite_api_base and wss_url); tests point them at fakes on
// 127.0.0.1.

#include <optional>
#include <string>

namespace tarvine {

struct KiteEndpoints {
  std::string api_base = "https://api.kite.trade";  // + "/instruments", "/instruments/historical/..."
  std::string wss_url = "wss://ws.kite.trade";      // KiteTicker; the query is added per stream
  std::optional<std::string> extra_ca_file;         // PEM trusted besides the system roots
};

}  // namespace tarvine
