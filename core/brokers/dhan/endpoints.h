#pragma once
// Where the DhanHQ adapter connects. Production hosts by default; tests point
// them at fakes on 127.0.0.1.

#include <optional>
#include <string>

#include "core/brokers/dhan/feed_requests.h"

namespace tarvine {

struct DhanEndpoints {
  std::string rest_base = "https://api.dhan.co/v2";  // + "/charts/historical", ...
  std::string feed_base = std::string(kDhanFeedBase);
  std::string scrip_master_base = "https://images.dhan.co";  // + "/api-data/api-scrip-master.csv"
  std::optional<std::string> extra_ca_file;          // PEM trusted besides the system roots
};

}  // namespace tarvine
