#pragma once
// Fake HTTP(S) server on 127.0.0.1 (port 0): records every request and
// answers from a script. Replies are scripted per method and path; several
// replies for one route are served in order and the last one repeats.
// Unscripted routes get 404. HTTPS uses a TestCa's server certificate.

#include "core/base/result.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace httplib {
class Server;
}

namespace tarvine::fakes {

class TestCa;

using Pairs = std::vector<std::pair<std::string, std::string>>;

struct RecordedRequest {
  std::string method;
  std::string path;     // without the query; an absolute URI when sent to a proxy
  std::string target;   // as on the request line
  Pairs query;          // decoded, in order
  Pairs headers;
  std::string body;

  // First value, ASCII case-insensitive for headers; nullopt when absent.
  std::optional<std::string> header(std::string_view name) const;
  std::optional<std::string> query_param(std::string_view name) const;
};

struct ScriptedReply {
  int status = 200;
  Pairs headers;
  std::string body;
  std::string content_type = "text/plain";
  std::chrono::milliseconds delay{0};  // before answering (time-out tests)
  bool gzip = false;                   // send the body gzip-encoded
};

class FakeHttpServer {
 public:
  static Result<std::unique_ptr<FakeHttpServer>> start();
  static Result<std::unique_ptr<FakeHttpServer>> start_tls(const TestCa& ca);
  ~FakeHttpServer();
  FakeHttpServer(const FakeHttpServer&) = delete;
  FakeHttpServer& operator=(const FakeHttpServer&) = delete;

  int port() const { return port_; }
  // "http://127.0.0.1:PORT" or "https://127.0.0.1:PORT".
  std::string base_url() const;

  // `path` is matched exactly (without the query); method in upper case.
  void script(const std::string& method, const std::string& path, ScriptedReply reply);
  std::vector<RecordedRequest> requests() const;
  void clear_requests();

  void stop();

 private:
  FakeHttpServer() = default;
  Result<std::unique_ptr<FakeHttpServer>> static launch(std::unique_ptr<FakeHttpServer> self, bool tls);
  void install_handlers();
  ScriptedReply next_reply(const std::string& method, const std::string& path);

  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
  bool tls_ = false;

  mutable std::mutex mutex_;
  std::condition_variable stopping_cv_;
  bool stopping_ = false;
  std::vector<RecordedRequest> requests_;
  std::map<std::pair<std::string, std::string>, std::vector<ScriptedReply>> script_;
};

// gzip-encodes (RFC 1952) text with zlib.
std::string gzip_encode(std::string_view text);

}  // namespace tarvine::fakes
