/*
 * Checks addresses before they are used: the platform's own and those an installer may be fetched
 * from. Both checks rely on parse_absolute_url, which gives scheme and host in lower case, so
 * plain comparisons here ignore case.
 */
#include "core/updater/platform_url.h"

#include "core/base/text.h"
#include "core/updater/url_parts.h"

namespace tarvine {

Result<std::string> normalize_platform_url(std::string_view text) {
  std::string_view base = trim_view(text);
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  // Parsed only to validate; the result is the trimmed text.
  const std::optional<UrlParts> parts = parse_absolute_url(base);
  if (!parts) return fail("Invalid Tarvine portal URL");
  if (parts->scheme != "https" && parts->scheme != "http") {
    return fail("Portal URL must use http or https");
  }
  return std::string(base);
}

bool is_allowed_installer_url(std::string_view url, std::string_view reference) {
  const std::optional<UrlParts> parts = parse_absolute_url(trim_view(url));
  if (!parts) return false;
  if (parts->scheme == "https") return !parts->host.empty();
  if (parts->scheme != "http") return false;
  // The reference matters only for http, so an https address passes even when the reference is
  // unusable.
  const std::optional<UrlParts> ref = parse_absolute_url(trim_view(reference));
  if (!ref) return false;
  return !parts->host.empty() && !ref->host.empty() && parts->host == ref->host;
}

}  // namespace tarvine
