#pragma once
// Where the AliceBlue adapter connects. Production hosts by default (the
// AliceBlue entries of BrokerEndpoints); tests point them at fakes on 127.0.0.1.

#include <optional>
#include <string>

#include "core/net/endpoints.h"

namespace tarvine {

struct AliceBlueEndpoints {
  std::string api_base = BrokerEndpoints{}.aliceblue_api_base;  // + "/open-api/od/..."
  std::string noren_ws_url = BrokerEndpoints{}.noren_ws_url;    // ".../NorenWS/"
  std::string contract_master_base = BrokerEndpoints{}.aliceblue_contract_master_base;
  std::optional<std::string> extra_ca_file;  // PEM trusted besides the system roots
};

inline AliceBlueEndpoints aliceblue_endpoints(const BrokerEndpoints& all,
                                              std::optional<std::string> extra_ca_file = {}) {
  return {all.aliceblue_api_base, all.noren_ws_url, all.aliceblue_contract_master_base,
          std::move(extra_ca_file)};
}

}  // namespace tarvine
