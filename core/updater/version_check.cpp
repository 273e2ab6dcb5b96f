/*
 * Asks the platform which feeder version is current and turns the answer into a notice.
 * check_for_update awaits fetch_version_info, which builds the address, sends one GET and parses
 * the reply, then passes the result to the sink if a notice is due. Errors travel as Results up to
 * check_for_update, which drops them.
 */
#include "core/updater/version_check.h"

#include <fmt/format.h>

#include <utility>

#include "core/base/codec.h"
#include "core/base/version.h"
#include "core/net/http_client.h"
#include "core/updater/platform_url.h"
#include "core/updater/url_parts.h"

namespace tarvine {

std::optional<VersionNoticeKind> version_notice_kind(const VersionInfo& info) {
  // Tested first, so a required update wins when both flags are set.
  if (info.update_required) return VersionNoticeKind::UpdateRequired;
  if (info.update_available) return VersionNoticeKind::UpdateAvailable;
  return std::nullopt;
}

Result<std::string> version_check_url(std::string_view platform_url) {
  Result<std::string> base = normalize_platform_url(platform_url);
  if (!base) return std::move(base).take_error();
  const std::string endpoint = *base + "/api/auth/feed-client/version";
  // The base was valid by itself; this checks the address again with the path appended.
  if (!parse_absolute_url(endpoint)) return fail("Invalid Tarvine portal URL");
  return append_query(endpoint, {{"current_version", kVersion}});
}

// The strings and options are taken by value because the coroutine can outlast the caller's own
// copies. The runtime is only referenced and must live until the coroutine ends.
boost::asio::awaitable<Result<VersionInfo>> fetch_version_info(Runtime& runtime,
                                                               std::string platform_url,
                                                               VersionCheckOptions options) {
  Result<std::string> url = version_check_url(platform_url);
  if (!url) co_return std::move(url).take_error();
  HttpClientOptions client_options;
  client_options.timeout_secs = options.timeout_secs;
  if (options.extra_ca_file) {
    // u8string gives char8_t characters, which need copying into a plain std::string.
    const std::u8string file = options.extra_ca_file->u8string();  // the client takes UTF-8
    client_options.extra_ca_file = std::string(file.begin(), file.end());
  }
  Result<HttpClient> client = HttpClient::create(std::move(client_options));
  if (!client) co_return std::move(client).take_error();
  auto op = client->send(runtime, HttpRequest::get(std::move(*url)));
  Result<HttpResponse> reply = co_await std::move(op);
  if (!reply) co_return std::move(reply).take_error();
  // The status is checked before the body, so an error page is reported by its HTTP number and not
  // as invalid JSON.
  if (!reply->is_success()) co_return fail(fmt::format("Version check returned HTTP {}", reply->status));
  Result<VersionInfo> info = parse_version_info(reply->body);
  if (!info) co_return fail("Invalid version JSON");
  co_return std::move(*info);
}

boost::asio::awaitable<void> check_for_update(Runtime& runtime, std::string platform_url,
                                              VersionNoticeSink sink,
                                              VersionCheckOptions options) {
  auto op = fetch_version_info(runtime, std::move(platform_url), std::move(options));
  Result<VersionInfo> info = co_await std::move(op);
  // A failed check stays silent; the sink is not called.
  if (!info) co_return;
  const std::optional<VersionNoticeKind> kind = version_notice_kind(*info);
  // An empty sink is allowed. The kind is worked out beforehand because info is moved away here.
  if (kind && sink) sink(*kind, std::move(*info));
}

}  // namespace tarvine
