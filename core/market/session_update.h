#pragma once
// One login's result, moved from the login task to the window, which stores
// it into the same broker's credentials and saves the configuration.

#include <optional>
#include <string>

#include "core/config/records.h"

namespace tarvine {

struct SessionUpdate {
  std::string access_token;
  std::optional<std::string> session_sid;  // Kotak Neo only
  std::optional<std::string> base_url;     // Kotak Neo, without trailing '/'
  std::optional<std::string> feed_url;     // Kotak Neo only
  BrokerType broker = BrokerType::dhan;
  bool operator==(const SessionUpdate&) const = default;
};

}  // namespace tarvine
