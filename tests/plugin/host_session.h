#pragma once
// Drives one plugin_host process (Linux, or the Windows build under Wine)
// over its stdin/stdout command protocol.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tarvine::testing {

// Which host and plugin to run: the Linux build by default; the Windows
// build when TARVINE_PLUGIN_EMULATOR (e.g. "wine") and the paths are set.
struct HostConfig {
  std::string host;       // plugin_host program
  std::string library;    // the plugin
  std::string emulator;   // empty: run natively
  std::string machine;    // expected PE machine of a Windows plugin ("8664", "14C")

  static HostConfig from_env();
  bool windows() const { return !emulator.empty(); }
  // The Windows plugin always uses port 19527; the Linux one takes any.
  bool fixed_port() const { return windows(); }
  // A path as the host program sees it (Wine maps Z: to /).
  std::string host_path(const std::filesystem::path& path) const;
};

class HostSession {
 public:
  // `env` overrides entries of this process's environment; nullopt removes one.
  HostSession(const HostConfig& config, const std::map<std::string, std::optional<std::string>>& env,
              const std::filesystem::path& cwd);
  ~HostSession();
  HostSession(const HostSession&) = delete;
  HostSession& operator=(const HostSession&) = delete;

  // The first line the host printed ("ready" or an error).
  const std::string& greeting() const { return greeting_; }
  // Sends one command and returns its one-line answer ("" on time-out).
  std::string call(const std::string& command);
  // Sends one command and returns every line up to and including `last`.
  std::vector<std::string> call_until(const std::string& command, const std::string& last);

 private:
  std::optional<std::string> read_line(std::chrono::milliseconds timeout);

  pid_t pid_ = -1;
  int to_host_ = -1;
  int from_host_ = -1;
  std::string buffer_;
  std::string greeting_;
};

}  // namespace tarvine::testing
