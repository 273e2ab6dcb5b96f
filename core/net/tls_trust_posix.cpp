#include "core/net/tls_trust.h"

#include <curl/curl.h>
#include <openssl/ssl.h>

namespace tarvine {

namespace detail {
// curl's own default: the bundle the distribution built it with.
void set_system_roots(CURL*) {}
}  // namespace detail

Status add_system_roots(SSL_CTX* ctx) {
  if (SSL_CTX_set_default_verify_paths(ctx) != 1) return fail("cannot load the system certificate roots");
  return ok_status();
}

}  // namespace tarvine
