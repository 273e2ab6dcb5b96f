#include "tests/plugin/host_session.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <thread>

extern char** environ;

namespace tarvine::testing {
namespace {

constexpr auto kReplyTimeout = std::chrono::seconds(30);

std::string env_or(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return v && *v ? v : fallback;
}

}  // namespace

HostConfig HostConfig::from_env() {
  HostConfig c;
  c.host = env_or("TARVINE_PLUGIN_HOST", TARVINE_PLUGIN_HOST_PATH);
  c.library = env_or("TARVINE_PLUGIN_LIBRARY", TARVINE_PLUGIN_LIBRARY_PATH);
  c.emulator = env_or("TARVINE_PLUGIN_EMULATOR", "");
  c.machine = env_or("TARVINE_PLUGIN_MACHINE", "");
  // The host runs in a folder of its own, so relative paths would not hold.
  c.host = std::filesystem::absolute(c.host).string();
  c.library = std::filesystem::absolute(c.library).string();
  return c;
}

std::string HostConfig::host_path(const std::filesystem::path& path) const {
  if (!windows()) return path.string();
  std::string out = "Z:" + std::filesystem::absolute(path).string();
  for (char& c : out) c = c == '/' ? '\\' : c;
  return out;
}

HostSession::HostSession(const HostConfig& config, const std::map<std::string, std::optional<std::string>>& env,
                         const std::filesystem::path& cwd) {
  std::signal(SIGPIPE, SIG_IGN);  // a host that died must fail the test, not kill it
  int in_pipe[2], out_pipe[2];
  if (::pipe2(in_pipe, O_CLOEXEC) != 0 || ::pipe2(out_pipe, O_CLOEXEC) != 0) return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  // The test's own sockets (a server's listener above all) must not live on in the host.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);

  std::map<std::string, std::string> merged;
  for (char** e = environ; *e; ++e) {
    const std::string entry(*e);
    const auto eq = entry.find('=');
    if (eq != std::string::npos) merged[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  for (const auto& [k, v] : env) {
    if (v) merged[k] = *v;
    else merged.erase(k);
  }
  std::vector<std::string> env_text;
  for (const auto& [k, v] : merged) env_text.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);

  std::vector<std::string> args;
  if (config.windows()) args.push_back(config.emulator);
  args.push_back(config.host);
  args.push_back(config.host_path(config.library));
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  if (::posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
  ::close(in_pipe[0]);
  ::close(out_pipe[1]);
  to_host_ = in_pipe[1];
  from_host_ = out_pipe[0];
  if (pid_ > 0) greeting_ = read_line(kReplyTimeout).value_or("");
}

HostSession::~HostSession() {
  if (to_host_ >= 0) {
    (void)!::write(to_host_, "quit\n", 5);
    ::close(to_host_);
  }
  if (pid_ > 0) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (::waitpid(pid_, nullptr, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  if (from_host_ >= 0) ::close(from_host_);
}

std::optional<std::string> HostSession::read_line(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (const auto nl = buffer_.find('\n'); nl != std::string::npos) {
      std::string line = buffer_.substr(0, nl);
      buffer_.erase(0, nl + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return line;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || from_host_ < 0) return std::nullopt;
    pollfd p{from_host_, POLLIN, 0};
    const int n = ::poll(&p, 1, static_cast<int>(left.count()));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    char chunk[4096];
    const auto got = ::read(from_host_, chunk, sizeof chunk);
    if (got <= 0) return std::nullopt;
    buffer_.append(chunk, static_cast<std::size_t>(got));
  }
}

std::string HostSession::call(const std::string& command) {
  const std::string line = command + "\n";
  if (to_host_ < 0 || ::write(to_host_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return {};
  return read_line(kReplyTimeout).value_or("");
}

std::vector<std::string> HostSession::call_until(const std::string& command, const std::string& last) {
  std::vector<std::string> lines;
  lines.push_back(call(command));
  while (!lines.back().empty() && lines.back() != last) lines.push_back(read_line(kReplyTimeout).value_or(""));
  return lines;
}

}  // namespace tarvine::testing
