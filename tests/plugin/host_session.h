#pragma once
// Drives one plugin_host process over its stdin/stdout command protocol: the
// Linux build, the Windows build under Wine from a Linux test, or the
// Windows build from a Windows test (itself under Wine here).

#ifndef _WIN32
#include <sys/types.h>
#endif

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tarvine::testing {

// Which host and plugin to run: this build's own by default; from a Linux
// test, the Windows build when TARVINE_PLUGIN_EMULATOR (e.g. "wine") and the
// paths are set.
struct HostConfig {
  std::string host;       // plugin_host program (UTF-8)
  std::string library;    // the plugin (UTF-8)
  std::string emulator;   // empty: run natively
  std::string machine;    // expected PE machine of a Windows plugin ("8664", "14C")

  static HostConfig from_env();
  // A Windows host and plugin, run natively or through the emulator.
  bool windows() const {
#ifdef _WIN32
    return true;
#else
    return !emulator.empty();
#endif
  }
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
  bool write_all(const std::string& bytes);

#ifdef _WIN32
  void* process_ = nullptr;  // HANDLEs
  void* to_host_ = nullptr;
  void* from_host_ = nullptr;
#else
  pid_t pid_ = -1;
  int to_host_ = -1;
  int from_host_ = -1;
#endif
  std::string buffer_;
  std::string greeting_;
};

}  // namespace tarvine::testing
