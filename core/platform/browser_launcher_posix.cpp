#include "core/platform/browser_launcher.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <thread>

#include "core/base/text.h"

extern char** environ;

namespace tarvine {

bool is_web_address(const std::string& url) {
  return starts_with_ascii_ci(url, "http://") || starts_with_ascii_ci(url, "https://");
}

Status open_in_default_browser(const std::string& url) {
  if (!is_web_address(url)) return fail("only http and https addresses can be opened");
  std::string program = "xdg-open";
  std::string argument = url;
  char* argv[] = {program.data(), argument.data(), nullptr};
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environ);
  if (rc != 0) return fail("xdg-open: " + std::string(std::strerror(rc)));
  // xdg-open may stay until the browser exits; reap it in the background so
  // the login does not wait on it and no zombie is left behind.
  std::thread([pid] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return ok_status();
}

}  // namespace tarvine
