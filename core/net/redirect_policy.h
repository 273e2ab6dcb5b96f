#pragma once
// Which redirects a request may follow, and what the next hop sends. Broker
// requests carry tokens and keys in headers (and PINs in bodies): a hop to
// another origin (scheme, host or port) must never take them along, so such
// a request stops there instead; a download that carries none may go on.

#include "core/base/result.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarvine {

// A URL's scheme and host (both lower case) and its port (the scheme's
// default when none is written).
struct UrlOrigin {
  std::string scheme;
  std::string host;
  int port = 0;

  bool operator==(const UrlOrigin&) const = default;
};

// Fails on a text that is not an absolute http(s) URL.
Result<UrlOrigin> url_origin(std::string_view url);

// Headers that prove who the caller is: the brokers' tokens, keys, client
// ids and session ids, Authorization and Cookie.
bool is_credential_header(std::string_view name);

bool is_followed_redirect(int status);

struct RedirectHop {
  std::string method;
  bool keeps_body = false;
};

// The method of the request that follows a `status` reply to `method`
// (303, and 301/302 after a POST, turn into a GET without a body; 307 and
// 308 repeat the request as it was).
RedirectHop redirect_hop(std::string_view method, int status);

// Checks one redirect to `target` of a request first sent to `origin`, from
// a hop over https when `from_https`: never from https to http, and to
// another origin only when nothing secret would go along (`headers` without
// credentials, no body resent). The error names the target's scheme and
// host only.
Status check_redirect(const UrlOrigin& origin, bool from_https, std::string_view target,
                      const std::vector<std::pair<std::string, std::string>>& headers,
                      bool resends_body);

}  // namespace tarvine
