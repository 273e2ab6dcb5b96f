/*
 * Decides which redirects are followed, with what method, and whether the request may go to the
 * new address. The HTTP client takes the origin of its first URL, then for each redirect asks for
 * the next method and has the target checked. Nothing is stored between calls, so the caller must
 * pass the first origin and the current hop's scheme each time.
 */
#include "core/net/redirect_policy.h"

#include "core/base/text.h"

#include <curl/curl.h>

#include <array>
#include <charconv>
#include <memory>
#include <optional>

namespace tarvine {

namespace {

struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

std::optional<std::string> url_part(CURLU* url, CURLUPart part, unsigned flags = 0) {
  char* text = nullptr;
  if (curl_url_get(url, part, &text, flags) != CURLUE_OK || !text) return std::nullopt;
  std::string out(text);
  curl_free(text);
  return out;
}

}  // namespace

Result<UrlOrigin> url_origin(std::string_view url) {
  std::unique_ptr<CURLU, UrlDeleter> handle(curl_url());
  if (!handle) return fail(curl_easy_strerror(CURLE_OUT_OF_MEMORY));
  const std::string text(url);
  const CURLUcode rc = curl_url_set(handle.get(), CURLUPART_URL, text.c_str(), 0);
  if (rc != CURLUE_OK) return fail(curl_url_strerror(rc));
  UrlOrigin origin;
  origin.scheme = ascii_lower(url_part(handle.get(), CURLUPART_SCHEME).value_or(""));
  origin.host = ascii_lower(url_part(handle.get(), CURLUPART_HOST).value_or(""));
  if (origin.scheme != "http" && origin.scheme != "https") {
    return fail(curl_url_strerror(CURLUE_UNSUPPORTED_SCHEME));
  }
  const std::string port = url_part(handle.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT).value_or("");
  std::from_chars(port.data(), port.data() + port.size(), origin.port);
  return origin;
}

bool is_credential_header(std::string_view name) {
  const std::string lower = ascii_lower(trim_view(name));
  // Names that say what they hold ...
  constexpr std::array kParts{"auth", "token", "key", "secret", "session", "cookie", "password"};
  for (const std::string_view part : kParts) {
    // A match anywhere in the name is enough: "Authorization" contains "auth". Short ids such as
    // "sid" are compared whole below, since they also occur inside unrelated words.
    if (lower.find(part) != std::string::npos) return true;
  }
  // ... and the ids that sign a request in with another header.
  constexpr std::array kNames{"client-id", "client_id", "sid", "app_id", "app-id", "x-privatekey"};
  for (const std::string_view exact : kNames) {
    if (lower == exact) return true;
  }
  return false;
}

bool is_followed_redirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// A POST answered with 302 continues as a GET without body; answered with 307 it stays a POST and
// keeps it.
RedirectHop redirect_hop(std::string_view method, int status) {
  const std::string upper = ascii_upper(method);
  if (status == 307 || status == 308) return {upper, true};
  if (upper == "HEAD") return {upper, false};
  if (status == 303 || upper == "POST") return {"GET", false};
  // 301/302 after another method repeat it, as curl and browsers do.
  return {upper, true};
}

Status check_redirect(const UrlOrigin& origin, bool from_https, std::string_view target,
                      const std::vector<std::pair<std::string, std::string>>& headers,
                      bool resends_body) {
  auto next = url_origin(target);
  if (!next) return fail("Redirect to an unusable address: " + next.error());
  // Only scheme and host are quoted, so the target's path and query stay out of the error text.
  const std::string named = next->scheme + "://" + next->host;
  // Comes before the origin comparison, so a step down from https is refused even when it leads
  // back to the first origin.
  if (from_https && next->scheme != "https") {
    return fail("Redirect from https to " + named + " refused");
  }
  if (*next == origin) return ok_status();
  // A body sent again is treated like a credential header.
  bool secret = resends_body;
  for (const auto& [name, value] : headers) secret = secret || is_credential_header(name);
  if (secret) {
    return fail("Redirect to another host refused (" + named +
                "): the request carries credentials");
  }
  return ok_status();
}

}  // namespace tarvine
