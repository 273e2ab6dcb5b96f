/*
 * Trims the three credentials, concatenates them in the order user id, auth code, secret with no
 * separator, and hashes the result.
 */
#include "core/brokers/aliceblue/aliceblue_checksum.h"

#include "core/base/hash.h"
#include "core/base/text.h"

namespace tarvine {

std::string aliceblue_checksum(std::string_view user_id, std::string_view auth_code,
                               std::string_view api_secret) {
  std::string joined;
  joined += trim_view(user_id);
  joined += trim_view(auth_code);
  joined += trim_view(api_secret);
  return sha256_hex(joined);
}

}  // namespace tarvine
