// Linux test build: the host provides the window-message hook; the feeder is
// started by absolute path with posix_spawn (never through a shell).

#include <dlfcn.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

#include "plugin/platform.h"
#include "plugin/plugin_texts.h"

extern char** environ;

namespace tarvine::plugin {
namespace {

// Signature of the hook a Linux host exports in place of PostMessageA.
using PostMessageHook = int (*)(void* window, unsigned message, std::uintptr_t wparam, std::intptr_t lparam);
constexpr const char* kPostMessageHook = "tarvine_host_post_message";

std::string absolute_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || value[0] != '/') return {};
  return value;
}

// The installation folder, as the setup program lays it out under the user's
// local data folder ($XDG_DATA_HOME, else ~/.local/share).
std::string installed_feeder_path() {
  std::string base = absolute_env("XDG_DATA_HOME");
  if (base.empty()) {
    const std::string home = absolute_env("HOME");
    if (home.empty()) return {};
    base = home + "/.local/share";
  }
  return base + "/Programs/TarvineFeeder/TarvineFeeder";
}

}  // namespace

std::uint16_t feeder_port() {
#ifdef TARVINE_PLUGIN_TEST_PORT
  if (const char* text = std::getenv("TARVINE_PLUGIN_PORT")) {
    const std::string_view s(text);
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec == std::errc{} && end == s.data() + s.size() && value > 0 && value <= 65535) {
      return static_cast<std::uint16_t>(value);
    }
  }
#endif
  return kFeederPort;
}

void post_streaming_update(void* window) {
  const auto hook = reinterpret_cast<PostMessageHook>(::dlsym(RTLD_DEFAULT, kPostMessageHook));
  if (hook != nullptr) hook(window, kStreamingUpdateMessage, 0, 0);
}

void start_feeder() {
  const std::string path = installed_feeder_path();
  struct stat info {};
  if (path.empty() || ::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
      ::access(path.c_str(), X_OK) != 0) {
    return;
  }
  char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
  // Only the standard streams pass to the feeder, as on Windows where no
  // handle is inherited.
  posix_spawn_file_actions_t actions;
  if (::posix_spawn_file_actions_init(&actions) != 0) return;
  ::posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  pid_t pid = 0;
  const int rc = ::posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, environ);
  ::posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return;
  // Nobody waits for the feeder; reap it so it leaves no zombie in the host.
  try {
    std::thread([pid] { (void)::waitpid(pid, nullptr, 0); }).detach();
  } catch (const std::system_error&) {
  }
}

bool start_detached_thread(void (*entry)(void*), void* arg) {
  // The library is linked with -z nodelete, so its code outlives a dlclose.
  try {
    std::thread(entry, arg).detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

}  // namespace tarvine::plugin
