#pragma once
// The "Authorization" value of FYERS REST requests.

#include <string>

#include "core/config/records.h"

namespace tarvine {

// "{app id}:{token}", unless the stored token already carries the app id.
std::string fyers_auth_header(const BrokerCredentials& credentials);

}  // namespace tarvine
