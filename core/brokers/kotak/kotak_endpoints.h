#pragma once
// Where the Kotak Neo adapter connects. Production hosts by default
// (BrokerEndpoints' kotak_* entries); tests point them at fakes on 127.0.0.1.

#include <optional>
#include <string>

#include "core/brokers/kotak/kotak_rest.h"
#include "core/net/endpoints.h"

namespace tarvine {

struct KotakEndpoints {
  std::string login_host = BrokerEndpoints{}.kotak_login_host;    // + "/login/1.0/..."
  std::string config_host = BrokerEndpoints{}.kotak_config_host;  // + "/5config/config"
  std::string scrip_master_base = BrokerEndpoints{}.kotak_scrip_master_base;  // + "/{date}/..."
  std::string sfeed_url = BrokerEndpoints{}.kotak_sfeed_url;      // when the session names none
  KotakNetOptions net;  // extra CA and the direct-egress switch
};

inline KotakEndpoints kotak_endpoints(const BrokerEndpoints& e) {
  KotakEndpoints out;
  out.login_host = e.kotak_login_host;
  out.config_host = e.kotak_config_host;
  out.scrip_master_base = e.kotak_scrip_master_base;
  out.sfeed_url = e.kotak_sfeed_url;
  return out;
}

}  // namespace tarvine
