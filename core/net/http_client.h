#pragma once
// HTTP(S) client over libcurl. One client holds settings only; every request
// gets its own easy handle, so a const client may be used from several
// threads. perform() blocks: from a coroutine use send(), which runs it on
// the Runtime's blocking pool.
//
// Settings always applied: the total time-out, an explicit proxy (never one
// from the environment), automatic decoding of gzip/deflate/br bodies,
// redirects (up to 10; to another host only for a request without
// credentials, see redirect_policy.h), TLS peer and host-name verification
// against the system roots plus an optional extra CA (see tls_trust.h).
// The time-out covers every hop of a redirected request. Error texts are
// curl's description with every URL cut back to scheme, host and path (no
// query, no user-info).
// curl's default Content-Type for bodies is suppressed: set it in headers.

#include "core/base/result.h"
#include "core/runtime/runtime.h"

#include <boost/asio/awaitable.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarvine {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpClientOptions {
  int timeout_secs = 30;                       // total per request; 0 = none
  std::optional<std::string> proxy;            // e.g. "http://10.0.0.1:3128"; used for every scheme
  std::optional<std::string> extra_ca_file;    // UTF-8 path of a PEM, trusted besides the system roots
  std::string user_agent = "TarvineFeeder";   // "" sends none; a request header wins
};

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  HttpHeaders headers;                         // sent in this order
  std::string body;
  // When set, the reply body is streamed into this file (created or
  // truncated; removed again if the transfer fails) instead of `body`.
  std::optional<std::filesystem::path> output_file;

  static HttpRequest get(std::string url, HttpHeaders headers = {});
  static HttpRequest post(std::string url, std::string body, HttpHeaders headers = {});
};

struct HttpResponse {
  int status = 0;
  HttpHeaders headers;                         // of the final reply, in arrival order
  std::string body;                            // decoded; empty when streamed to a file

  bool is_success() const { return status >= 200 && status < 300; }
  // First header of that name (ASCII case-insensitive).
  std::optional<std::string> header(std::string_view name) const;
};

class HttpClient {
 public:
  // Fails on a proxy address that curl cannot parse (curl's text) or an
  // unreadable extra CA file.
  static Result<HttpClient> create(HttpClientOptions options);

  // A transport failure (connection, TLS, time-out) is an error; any HTTP
  // status is a response.
  Result<HttpResponse> perform(const HttpRequest& request) const;

  // perform() on the runtime's blocking pool; resumes on the caller's executor.
  boost::asio::awaitable<Result<HttpResponse>> send(Runtime& runtime, HttpRequest request) const;

  const HttpClientOptions& options() const { return options_; }

 private:
  HttpClient(HttpClientOptions options, std::string extra_ca_pem)
      : options_(std::move(options)), extra_ca_pem_(std::move(extra_ca_pem)) {}

  HttpClientOptions options_;
  std::string extra_ca_pem_;
};

}  // namespace tarvine
