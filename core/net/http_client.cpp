/*
 * Sends HTTP requests through libcurl and follows redirects itself, one hop at a time. create
 * checks the proxy and reads the extra CA once, so perform only applies stored settings. For each
 * hop perform resets the one easy handle and hands curl a new Transfer, which the header and body
 * callbacks fill. The header callback decides at the end of a reply's head whether the body
 * callback keeps or drops what follows. After the transfer the loop returns the response, or asks
 * the redirect policy whether the next hop may go out.
 */
#include "core/net/http_client.h"

#include "core/base/text.h"
#include "core/net/redact.h"
#include "core/net/redirect_policy.h"
#include "core/net/tls_trust.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <system_error>

namespace tarvine {

namespace {

struct CurlDeleter {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
using EasyHandle = std::unique_ptr<CURL, CurlDeleter>;
using HeaderList = std::unique_ptr<curl_slist, CurlDeleter>;
using UrlHandle = std::unique_ptr<CURLU, CurlDeleter>;

// The result of fclose is lost here, which is why perform closes the file by hand on success.
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// State of one hop, shared by perform and both callbacks through a raw pointer, so it must outlive
// curl_easy_perform.
struct Transfer {
  CURL* easy = nullptr;
  HttpResponse response;
  std::FILE* file = nullptr;
  bool write_failed = false;
  // The reply being received is a redirect this client follows itself: its
  // body is no part of the answer (nor of the output file).
  bool has_location = false;
  bool redirecting = false;
};

constexpr long kMaxRedirects = 10;

// Where a followed redirect points (absolute), or nothing.
std::optional<std::string> redirect_target(CURL* c) {
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  if (!is_followed_redirect(static_cast<int>(status))) return std::nullopt;
  char* location = nullptr;
  if (curl_easy_getinfo(c, CURLINFO_REDIRECT_URL, &location) != CURLE_OK || !location) {
    return std::nullopt;
  }
  // Copied because the text belongs to the handle, which the next hop resets.
  return std::string(location);
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  // Claims the dropped bytes as consumed; a smaller count would make curl abort the transfer.
  if (t->redirecting) return n;
  if (t->file) {
    if (std::fwrite(data, 1, n, t->file) != n) {
      t->write_failed = true;
      return 0;  // aborts the transfer
    }
    return n;
  }
  t->response.body.append(data, n);
  return n;
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  std::string_view line(data, n);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  // A new status line starts a new reply (redirect, 100-continue, proxy).
  if (line.substr(0, 5) == "HTTP/") {
    // After a 100 and then a 200, only the headers of the 200 remain.
    t->response.headers.clear();
    t->has_location = false;
    t->redirecting = false;
    return n;
  }
  if (line.empty()) {  // end of a reply's head
    long status = 0;
    // The choice has to be made here, before the first body byte arrives. A 302 with a Location
    // has its body dropped; a 302 without one is an ordinary answer and keeps it.
    curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &status);
    t->redirecting = t->has_location && is_followed_redirect(static_cast<int>(status));
    return n;
  }
  const auto colon = line.find(':');
  if (colon == std::string_view::npos) return n;
  const std::string_view name = trim_view(line.substr(0, colon));
  const std::string_view value = trim_view(line.substr(colon + 1));
  t->has_location = t->has_location || (iequals_ascii(name, "Location") && !value.empty());
  // Repeated names stay separate entries, so several Set-Cookie lines all survive; header()
  // returns the first.
  t->response.headers.emplace_back(std::string(name), std::string(value));
  return n;
}

Status check_proxy(const std::string& proxy) {
  UrlHandle url(curl_url());
  if (!url) return fail(curl_easy_strerror(CURLE_OUT_OF_MEMORY));
  const CURLUcode rc = curl_url_set(url.get(), CURLUPART_URL, proxy.c_str(), CURLU_DEFAULT_SCHEME);
  if (rc != CURLUE_OK) return fail(curl_url_strerror(rc));
  char* scheme = nullptr;
  if (curl_url_get(url.get(), CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK && scheme) {
    const std::string s = ascii_lower(scheme);
    curl_free(scheme);
    if (s != "http" && s != "https" && s != "socks4" && s != "socks4a" && s != "socks5" &&
        s != "socks5h") {
      return fail(curl_url_strerror(CURLUE_UNSUPPORTED_SCHEME));
    }
  }
  return ok_status();
}

// Paths travel as UTF-8 text; Windows file names are wide.
std::filesystem::path path_of_utf8(std::string_view text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string utf8_of(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// Binary mode keeps Windows from translating line ends in the body, and an existing file is
// emptied.
std::FILE* open_for_writing(const std::filesystem::path& path) {
#ifdef _WIN32
  return ::_wfopen(path.c_str(), L"wb");
#else
  return std::fopen(path.c_str(), "wb");
#endif
}

std::string describe(CURLcode code, const char* errbuf) {
  std::string text = curl_easy_strerror(code);
  if (errbuf[0] != '\0' && text != errbuf) text += std::string(": ") + errbuf;
  return redact_urls_in(text);
}

}  // namespace

HttpRequest HttpRequest::get(std::string url, HttpHeaders headers) {
  HttpRequest r;
  r.url = std::move(url);
  r.headers = std::move(headers);
  return r;
}

HttpRequest HttpRequest::post(std::string url, std::string body, HttpHeaders headers) {
  HttpRequest r;
  r.method = "POST";
  r.url = std::move(url);
  r.body = std::move(body);
  r.headers = std::move(headers);
  return r;
}

std::optional<std::string> HttpResponse::header(std::string_view name) const {
  for (const auto& [k, v] : headers) {
    if (iequals_ascii(k, name)) return v;
  }
  return std::nullopt;
}

Result<HttpClient> HttpClient::create(HttpClientOptions options) {
  // An empty proxy string skips the check; perform then passes it on, which tells curl to connect
  // directly.
  if (options.proxy && !options.proxy->empty()) {
    if (auto st = check_proxy(*options.proxy); !st) return std::move(st).take_error();
  }
  std::string pem;
  if (options.extra_ca_file) {
    auto read = read_extra_ca(path_of_utf8(*options.extra_ca_file));
    if (!read) return std::move(read).take_error();
    pem = std::move(*read);
  }
  return HttpClient(std::move(options), std::move(pem));
}

namespace {

// One hop of a request: the first, or one that follows a redirect.
struct Hop {
  std::string method;
  std::string url;
  // Whether this hop sends request.body. Once a redirect has dropped the body, later hops leave it
  // out too.
  bool with_body = false;
};

}  // namespace

// A status such as 404 is still an answer, so with output_file set its body is written there and
// the file stays. The file is opened before anything is sent, and all hops share it.
Result<HttpResponse> HttpClient::perform(const HttpRequest& request) const {
  EasyHandle h(curl_easy_init());
  if (!h) return fail(curl_easy_strerror(CURLE_FAILED_INIT));
  CURL* c = h.get();

  std::unique_ptr<std::FILE, FileCloser> file;
  if (request.output_file) {
    file.reset(open_for_writing(*request.output_file));
    if (!file) {
      return fail("cannot write " + utf8_of(*request.output_file) + ": " +
                  std::error_code(errno, std::generic_category()).message());
    }
  }
  // Closes before removing, since Windows does not normally delete an open file. Does nothing when
  // the file is absent or already released.
  auto drop_file = [&] {
    if (!file) return;
    std::fclose(file.release());
    std::error_code ignored;
    std::filesystem::remove(*request.output_file, ignored);
  };

  HeaderList headers;
  auto add_header = [&headers](const std::string& line) {
    // Append returns the head of the list, which is the pointer already held once the list has an
    // entry. Ownership is therefore released before reset, which would otherwise free the list
    // still in use.
    curl_slist* next = curl_slist_append(headers.get(), line.c_str());
    if (next) {
      (void)headers.release();
      headers.reset(next);
    }
  };
  bool has_content_type = false;
  bool has_expect = false;
  for (const auto& [k, v] : request.headers) {
    has_content_type = has_content_type || iequals_ascii(k, "Content-Type");
    has_expect = has_expect || iequals_ascii(k, "Expect");
    // "Name;" is curl's way of sending a header with an empty value.
    add_header(v.empty() ? k + ";" : k + ": " + v);
  }
  if (!has_content_type) add_header("Content-Type:");
  // A name with nothing after the colon stops curl from adding that header itself, here the
  // "Expect: 100-continue" it may send with larger bodies.
  if (!has_expect) add_header("Expect:");

  // Redirects are followed here rather than by curl, which would take every
  // header of the request to whatever host a reply names.
  auto origin = url_origin(request.url);
  const std::string method = ascii_upper(request.method);
  // An empty POST counts as having a body. Otherwise no option below would name the method and
  // curl would send a GET.
  Hop hop{method, request.url, !request.body.empty() || method == "POST"};
  const auto started = std::chrono::steady_clock::now();
  for (long followed = 0;; ++followed) {
    long timeout_ms = 0;
    if (options_.timeout_secs > 0) {
      const auto used = std::chrono::duration_cast<std::chrono::milliseconds>(
          std::chrono::steady_clock::now() - started);
      // Each hop gets what is left of the total: with 30 s allowed and 12500 ms used, 17500 ms.
      // The floor of 1 matters because curl reads 0 as no limit.
      timeout_ms =
          std::max<long>(1, options_.timeout_secs * 1000L - static_cast<long>(used.count()));
    }
    // Zeroed for each hop, because describe reads it as text even when curl wrote no detail.
    char errbuf[CURL_ERROR_SIZE] = {0};
    Transfer transfer;
    transfer.easy = c;
    transfer.file = file.get();

    // Keeps the handle's open connections for a hop to the same host.
    curl_easy_reset(c);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_URL, hop.url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, timeout_ms);
    // An empty string turns off the environment's http_proxy/HTTPS_PROXY.
    curl_easy_setopt(c, CURLOPT_PROXY, options_.proxy ? options_.proxy->c_str() : "");
    // Likewise for no_proxy: a set proxy carries every request.
    curl_easy_setopt(c, CURLOPT_NOPROXY, "");
    curl_easy_setopt(c, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");
    set_tls_trust(c, extra_ca_pem_);
    if (!options_.user_agent.empty()) curl_easy_setopt(c, CURLOPT_USERAGENT, options_.user_agent.c_str());
    // curl keeps only the pointer, so the list must live until the last hop is done. Every hop
    // sends the same headers, so check_redirect has to look at them.
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &on_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &on_header);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &transfer);

    // A GET that carries a body (mStock's quote request does) goes out as a
    // custom request so the body is sent.
    if (hop.method == "GET" && !hop.with_body) {
      curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    } else if (hop.method == "HEAD") {
      curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
    } else {
      if (hop.method != "POST") curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, hop.method.c_str());
      if (hop.with_body) {
        // The explicit size lets the body contain zero bytes. curl does not copy the data, so
        // request must stay unchanged during the transfer.
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body.data());
      }
    }

    const CURLcode rc = curl_easy_perform(c);
    // Tested before rc, since an aborted write also makes curl report an error, and this message
    // names the file.
    if (transfer.write_failed) {
      drop_file();
      return fail("cannot write " + utf8_of(*request.output_file));
    }
    if (rc != CURLE_OK) {
      drop_file();
      return fail(describe(rc, errbuf));
    }
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    const std::optional<std::string> target = redirect_target(c);
    if (!target && transfer.redirecting) {
      // A Location curl could not make an address of; its body was dropped.
      drop_file();
      return fail("Redirect to an unusable address");
    }
    if (!target) {
      if (file) {
        // Closing flushes the last buffered bytes, so a full disk may show only now. The file is
        // already released, so drop_file would do nothing and the removal is done here.
        const bool closed = std::fclose(file.release()) == 0;
        if (!closed) {
          std::error_code ignored;
          std::filesystem::remove(*request.output_file, ignored);
          return fail("cannot write " + utf8_of(*request.output_file));
        }
      }
      transfer.response.status = static_cast<int>(status);
      return std::move(transfer.response);
    }

    // followed counts the redirects already taken, so up to 11 requests go out and the eleventh
    // may not redirect again.
    if (followed == kMaxRedirects) {
      drop_file();
      return fail(std::string(curl_easy_strerror(CURLE_TOO_MANY_REDIRECTS)) + ": Maximum (" +
                  std::to_string(kMaxRedirects) + ") redirects followed");
    }
    if (!origin) {
      drop_file();
      return std::move(origin).take_error();
    }
    const RedirectHop next = redirect_hop(hop.method, static_cast<int>(status));
    const bool with_body = next.keeps_body && hop.with_body;
    // Taken from the hop just made, while origin stays that of the first URL: a chain from http to
    // https may not drop back to http.
    const bool from_https = starts_with_ascii_ci(hop.url, "https://");
    if (auto allowed = check_redirect(*origin, from_https, *target, request.headers,
                                      with_body && !request.body.empty());
        !allowed) {
      drop_file();
      return std::move(allowed).take_error();
    }
    hop = Hop{next.method, *target, with_body};
  }
}

boost::asio::awaitable<Result<HttpResponse>> HttpClient::send(Runtime& runtime, HttpRequest request) const {
  // Named rather than a temporary inside co_await (g++ 12 coroutine bug).
  auto job = [client = *this, request = std::move(request)]() { return client.perform(request); };
  auto op = runtime.run_blocking(std::move(job));
  co_return co_await std::move(op);
}

}  // namespace tarvine
