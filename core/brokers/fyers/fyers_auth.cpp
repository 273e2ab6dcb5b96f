/*
 * Builds the Authorization value from trimmed credentials; a token that contains a colon, or has
 * no app id to go with it, is returned alone.
 */
#include "core/brokers/fyers/fyers_auth.h"

#include <fmt/format.h>

#include "core/base/text.h"

namespace tarvine {

std::string fyers_auth_header(const BrokerCredentials& credentials) {
  std::string token = trim(credentials.access_token);
  if (token.find(':') != std::string::npos) return token;
  const std::string app_id = trim(credentials.api_key);
  if (!app_id.empty()) return fmt::format("{}:{}", app_id, token);
  return token;
}

}  // namespace tarvine
