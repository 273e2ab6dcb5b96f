/*
 * Joins the three values without a separator, in the order key, request token, secret, because
 * another order would give a different digest.
 */
#include "core/brokers/zerodha/kite_checksum.h"

#include "core/base/hash.h"
#include "core/base/text.h"

namespace tarvine {

std::string kite_checksum(std::string_view api_key, std::string_view request_token,
                          std::string_view api_secret) {
  std::string joined;
  joined += trim_view(api_key);
  joined += trim_view(request_token);
  joined += trim_view(api_secret);
  return sha256_hex(joined);
}

}  // namespace tarvine
