#pragma once
// Where the FYERS adapter connects. Production hosts by default; tests point
// them at fakes on 127.0.0.1.

#include <optional>
#include <string>
#include <utility>

#include "core/net/endpoints.h"

namespace tarvine {

struct FyersEndpoints {
  std::string data_base = "https://api-t1.fyers.in/data";  // + "/history", "/symbol-token"
  std::string symbol_master_base = "https://public.fyers.in";  // + "/sym_details/..."
  std::string hsm_url = "wss://socket.fyers.in/hsm/v1-5/prod";
  std::optional<std::string> extra_ca_file;  // PEM trusted besides the system roots
};

// The FYERS entries of the feeder's endpoint settings, with the extra CA
// that tests trust.
inline FyersEndpoints fyers_endpoints(const BrokerEndpoints& all,
                                      std::optional<std::string> extra_ca_file = {}) {
  FyersEndpoints out;
  out.data_base = all.fyers_data_base;
  out.symbol_master_base = all.fyers_symbol_master_host;
  out.hsm_url = all.fyers_hsm_url;
  out.extra_ca_file = std::move(extra_ca_file);
  return out;
}

}  // namespace tarvine
