#include "core/updater/stream_get.h"

#include <curl/curl.h>

#include <memory>

#include "core/base/text.h"
#include "core/net/redact.h"
#include "core/net/tls_trust.h"

namespace tarvine {

namespace {

struct EasyDeleter {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};

struct Transfer {
  const StreamHandlers* handlers = nullptr;
  CURL* easy = nullptr;
  StreamOutcome outcome;
  // Headers of the reply block being received.
  std::optional<std::uint64_t> content_length;
  bool chunked = false;
  bool has_location = false;
};

bool announce_reply(Transfer& t, CURL* c);

std::optional<std::uint64_t> parse_length(std::string_view value) {
  if (value.empty() || value.size() > 19) return std::nullopt;
  std::uint64_t n = 0;
  for (const char c : value) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return n;
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  std::string_view line(data, n);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.substr(0, 5) == "HTTP/") {  // a new reply block (redirect, 100-continue)
    t->content_length.reset();
    t->chunked = false;
    t->has_location = false;
    return n;
  }
  if (line.empty()) {
    // End of a block. The final reply is the one curl neither continues
    // (1xx) nor follows (3xx with a Location): its status and length are
    // judged before any body byte, which may never come.
    long status = 0;
    curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &status);
    if (status >= 100 && status < 200) return n;
    if (status >= 300 && status < 400 && t->has_location) return n;
    return announce_reply(*t, t->easy) ? n : 0;
  }
  {
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) return n;
    const std::string_view name = trim_view(line.substr(0, colon));
    const std::string_view value = trim_view(line.substr(colon + 1));
    if (iequals_ascii(name, "Content-Length")) t->content_length = parse_length(value);
    if (iequals_ascii(name, "Transfer-Encoding")) t->chunked = true;
    if (iequals_ascii(name, "Location")) t->has_location = true;
    return n;
  }
}

// Also called at the first body byte and at the end, should a block's end
// have gone unseen; curl skips the bodies of the replies it follows.
bool announce_reply(Transfer& t, CURL* c) {
  if (t.outcome.replied) return true;
  t.outcome.replied = true;
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  const std::optional<std::uint64_t> length = t.chunked ? std::nullopt : t.content_length;
  if (!t.handlers->on_reply(static_cast<int>(status), length)) {
    t.outcome.stopped = true;
    return false;
  }
  return true;
}

struct BodyContext {
  Transfer* transfer;
  CURL* easy;
};

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* ctx = static_cast<BodyContext*>(user);
  const size_t n = size * count;
  if (!announce_reply(*ctx->transfer, ctx->easy)) return 0;  // aborts the transfer
  if (n == 0) return 0;
  if (!ctx->transfer->handlers->on_chunk(std::string_view(data, n))) {
    ctx->transfer->outcome.stopped = true;
    return 0;
  }
  return n;
}

}  // namespace

Result<StreamOutcome> stream_get(const std::string& url, const StreamGetOptions& options,
                                 const StreamHandlers& handlers) {
  std::string extra_ca;
  if (options.extra_ca_file) {
    auto pem = read_extra_ca(*options.extra_ca_file);
    if (!pem) return std::move(pem).take_error();
    extra_ca = std::move(*pem);
  }
  std::unique_ptr<CURL, EasyDeleter> handle(curl_easy_init());
  if (!handle) return fail(curl_easy_strerror(CURLE_FAILED_INIT));
  CURL* c = handle.get();
  char errbuf[CURL_ERROR_SIZE] = {0};
  Transfer transfer;
  transfer.handlers = &handlers;
  transfer.easy = c;
  BodyContext body{&transfer, c};

  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  const bool secure = ascii_lower(url.substr(0, 8)) == "https://";
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https");
  // Any host may be followed (release files sit on download mirrors): this
  // request carries no credentials, no cookies and no body.
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT, static_cast<long>(options.timeout_secs));
  curl_easy_setopt(c, CURLOPT_PROXY, "");
  curl_easy_setopt(c, CURLOPT_NOPROXY, "");
  set_tls_trust(c, extra_ca);
  curl_easy_setopt(c, CURLOPT_USERAGENT, "TarvineFeeder");
  curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &on_header);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &body);

  const CURLcode rc = curl_easy_perform(c);
  if (rc == CURLE_OK) {
    // An empty body never reached on_body.
    (void)announce_reply(transfer, c);
    return std::move(transfer.outcome);
  }
  if (!transfer.outcome.stopped) {
    std::string text = curl_easy_strerror(rc);
    if (errbuf[0] != '\0' && text != errbuf) text += std::string(": ") + errbuf;
    transfer.outcome.transport_error = redact_urls_in(text);
  }
  return std::move(transfer.outcome);
}

}  // namespace tarvine
