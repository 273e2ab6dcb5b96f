/*
 * Splits an address with libcurl's URL parser and works out the port a callback listener needs.
 * parse_oauth_url copies the parts into plain strings, so nothing of the curl handle outlives the
 * call.
 */
#include "core/brokers/oauth/oauth_url.h"

#include <curl/curl.h>

#include <memory>

#include "core/base/text.h"

namespace tarvine {
namespace {

struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

// A part that is absent gives nullopt. With flags 0 curl does not fill in a default port, so a
// port found here was written in the address.
std::optional<std::string> get_part(CURLU* u, CURLUPart part) {
  char* value = nullptr;
  if (curl_url_get(u, part, &value, 0) != CURLUE_OK || value == nullptr) return std::nullopt;
  std::string out(value);
  // curl allocated the text, so it is freed with curl_free once copied.
  curl_free(value);
  return out;
}

}  // namespace

Result<OAuthUrlParts> parse_oauth_url(std::string_view url) {
  std::unique_ptr<CURLU, UrlDeleter> handle(curl_url());
  if (!handle) return fail("out of memory");
  // curl needs a terminated string, which a string_view does not promise.
  const std::string text(url);
  const CURLUcode rc =
      curl_url_set(handle.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME);
  if (rc != CURLUE_OK) return fail(curl_url_strerror(rc));
  OAuthUrlParts parts;
  parts.scheme = ascii_lower(get_part(handle.get(), CURLUPART_SCHEME).value_or(""));
  parts.host = get_part(handle.get(), CURLUPART_HOST).value_or("");
  if (auto port = get_part(handle.get(), CURLUPART_PORT)) {
    parts.port = static_cast<std::uint16_t>(std::stoul(*port));  // curl checked 0..65535
  }
  parts.query = get_part(handle.get(), CURLUPART_QUERY);
  return parts;
}

std::uint16_t callback_port(const OAuthUrlParts& url) {
  if (url.port) return *url.port;
  if (url.scheme == "http" || url.scheme == "ws") return 80;
  if (url.scheme == "https" || url.scheme == "wss") return 443;
  if (url.scheme == "ftp") return 21;
  return 19528;
}

}  // namespace tarvine
