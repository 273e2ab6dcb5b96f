/*
 * Runs an httplib server on a background thread, keeps each request it handles and answers from a
 * script. Both start functions create the server and pass it to launch(), which installs the
 * handler, binds a port and returns once the loop is running. The handler records the request,
 * takes the next reply for its method and path, waits out the delay and fills in the response.
 * Handlers run on httplib's own threads, so one mutex guards the records, the script and the
 * stopping flag.
 */
#include "tests/fakes/fake_http_server.h"

#include "tests/fakes/test_ca.h"

#include <httplib.h>
#include <zlib.h>

#include <cctype>

namespace tarvine::fakes {

namespace {

bool iequals(std::string_view a, std::string_view b) {
  // Equal lengths are required first, so the loop can index both strings.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

}  // namespace

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  for (const auto& [k, v] : headers) {
    if (iequals(k, name)) return v;
  }
  return std::nullopt;
}

std::optional<std::string> RecordedRequest::query_param(std::string_view name) const {
  for (const auto& [k, v] : query) {
    if (k == name) return v;
  }
  return std::nullopt;
}

std::string gzip_encode(std::string_view text) {
  z_stream zs{};
  // 15 is the largest window size, and adding 16 makes zlib write a gzip header and trailer
  // instead of its own.
  if (deflateInit2(&zs, Z_BEST_SPEED, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) return {};
  // deflateBound gives the worst-case size, so a single deflate call with Z_FINISH can complete
  // without a loop; the string is cut to the real length afterwards.
  std::string out(deflateBound(&zs, static_cast<uLong>(text.size())) + 32, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  zs.avail_in = static_cast<uInt>(text.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

Result<std::unique_ptr<FakeHttpServer>> FakeHttpServer::start() {
  std::unique_ptr<FakeHttpServer> self(new FakeHttpServer());
  self->server_ = std::make_unique<httplib::Server>();
  return launch(std::move(self), false);
}

Result<std::unique_ptr<FakeHttpServer>> FakeHttpServer::start_tls(const TestCa& ca) {
  std::unique_ptr<FakeHttpServer> self(new FakeHttpServer());
  auto server = std::make_unique<httplib::SSLServer>(ca.server_cert_file().string().c_str(), ca.server_key_file().string().c_str());
  // The constructor does not report a bad certificate or key, so this is where it shows.
  if (!server->is_valid()) return fail("fake HTTPS server: certificate not accepted");
  self->server_ = std::move(server);
  return launch(std::move(self), true);
}

Result<std::unique_ptr<FakeHttpServer>> FakeHttpServer::launch(std::unique_ptr<FakeHttpServer> self, bool tls) {
  self->tls_ = tls;
  // Done before the thread starts, so the routes are not changed while the loop reads them.
  self->install_handlers();
  self->port_ = self->server_->bind_to_any_port("127.0.0.1");
  if (self->port_ <= 0) return fail("fake HTTP server: cannot bind 127.0.0.1");
  httplib::Server* server = self->server_.get();
  self->thread_ = std::thread([server] { server->listen_after_bind(); });
  // stop() before the loop runs would be lost and the join would hang.
  while (!server->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return self;
}

FakeHttpServer::~FakeHttpServer() { stop(); }

void FakeHttpServer::stop() {
  {
    std::lock_guard lock(mutex_);
    // Set under the mutex so that a handler about to wait either sees the flag or receives the
    // notification.
    stopping_ = true;
  }
  // Wakes delayed handlers first; otherwise the join below would have to sit out their remaining
  // delay.
  stopping_cv_.notify_all();
  if (server_) server_->stop();
  if (thread_.joinable()) thread_.join();
}

std::string FakeHttpServer::base_url() const {
  return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
}

void FakeHttpServer::script(const std::string& method, const std::string& path, ScriptedReply reply) {
  std::lock_guard lock(mutex_);
  // Adds to the route's list and does not replace it. If only a repeating 200 is left and a 201 is
  // added, the next request still gets the 200 and the one after it the 201.
  script_[{method, path}].push_back(std::move(reply));
}

std::vector<RecordedRequest> FakeHttpServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void FakeHttpServer::clear_requests() {
  std::lock_guard lock(mutex_);
  requests_.clear();
}

ScriptedReply FakeHttpServer::next_reply(const std::string& method, const std::string& path) {
  std::lock_guard lock(mutex_);
  auto it = script_.find({method, path});
  if (it == script_.end() || it->second.empty()) {
    ScriptedReply missing;
    missing.status = 404;
    // Names the route, so a failing test shows which reply it forgot.
    missing.body = "no scripted reply for " + method + " " + path;
    return missing;
  }
  ScriptedReply reply = it->second.front();
  // The last reply is kept: 500 then 200 is served as 500, 200, 200 and so on.
  if (it->second.size() > 1) it->second.erase(it->second.begin());
  return reply;
}

void FakeHttpServer::install_handlers() {
  auto handler = [this](const httplib::Request& req, httplib::Response& res) {
    RecordedRequest rec;
    rec.method = req.method;
    rec.path = req.path;
    rec.target = req.target;
    for (const auto& [k, v] : req.params) rec.query.emplace_back(k, v);
    for (const auto& [k, v] : req.headers) rec.headers.emplace_back(k, v);
    rec.body = req.body;
    {
      std::lock_guard lock(mutex_);
      // Stored before the delay, so a request whose client gives up waiting is still recorded.
      requests_.push_back(rec);
    }
    ScriptedReply reply = next_reply(req.method, req.path);
    if (reply.delay.count() > 0) {
      std::unique_lock lock(mutex_);
      // The wait releases the mutex, so other requests go on meanwhile; stop() cuts the delay
      // short.
      stopping_cv_.wait_for(lock, reply.delay, [this] { return stopping_; });
    }
    res.status = reply.status;
    for (const auto& [k, v] : reply.headers) res.set_header(k, v);
    if (reply.gzip) {
      res.set_header("Content-Encoding", "gzip");
      res.set_content(gzip_encode(reply.body), reply.content_type);
    } else {
      res.set_content(reply.body, reply.content_type);
    }
  };
  // Matches every path, so unscripted ones are recorded too and get their 404 from next_reply().
  const std::string any = ".*";
  server_->Get(any, handler);
  server_->Post(any, handler);
  server_->Put(any, handler);
  server_->Delete(any, handler);
  server_->Patch(any, handler);
  server_->Options(any, handler);
}

}  // namespace tarvine::fakes
