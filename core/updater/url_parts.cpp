/*
 * Splits an absolute URL into scheme and host with curl's URL parser. Both come back in lower
 * case, so callers can compare them directly.
 */
#include "core/updater/url_parts.h"

#include <curl/curl.h>

#include <memory>

#include "core/base/text.h"

namespace tarvine {

namespace {

struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

std::optional<std::string> part(CURLU* u, CURLUPart which) {
  // curl allocates the string, so it is copied and then released with curl_free.
  char* value = nullptr;
  if (curl_url_get(u, which, &value, 0) != CURLUE_OK || value == nullptr) return std::nullopt;
  std::string text(value);
  curl_free(value);
  return text;
}

}  // namespace

std::optional<UrlParts> parse_absolute_url(std::string_view text) {
  // Control characters and spaces inside an address are never valid.
  for (const char c : text) {
    // Without the cast, bytes above 0x7f would be negative where char is signed and be refused as
    // control characters.
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) return std::nullopt;
  }
  std::unique_ptr<CURLU, UrlDeleter> handle(curl_url());
  if (!handle) return std::nullopt;
  const std::string owned(text);
  // The flag admits schemes curl cannot transfer, so judging the scheme is left to the caller.
  // Text without a scheme is refused.
  if (curl_url_set(handle.get(), CURLUPART_URL, owned.c_str(), CURLU_NON_SUPPORT_SCHEME) !=
      CURLUE_OK) {
    return std::nullopt;
  }
  UrlParts parts;
  parts.scheme = ascii_lower(part(handle.get(), CURLUPART_SCHEME).value_or(""));
  if (parts.scheme.empty()) return std::nullopt;
  parts.host = ascii_lower(part(handle.get(), CURLUPART_HOST).value_or(""));
  return parts;
}

}  // namespace tarvine
