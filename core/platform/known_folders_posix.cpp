/*
 * Feeds the process environment and the password database's home into the shared XDG rules, which
 * decide between them.
 */
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "core/platform/known_folders.h"

namespace tarvine {
namespace {

// The password database's home, for sessions started without HOME.
std::optional<std::filesystem::path> passwd_home() {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  // The system may give no size limit (-1), in which case 16 KiB is used.
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd pw{};
  passwd* found = nullptr;
  // A user without an entry is reported as success with a null result, so both are checked.
  if (getpwuid_r(getuid(), &pw, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
      found->pw_dir == nullptr || found->pw_dir[0] == '\0') {
    return std::nullopt;
  }
  // pw_dir points into the local buffer, so it is copied into a path before returning.
  return std::filesystem::path(found->pw_dir);
}

}  // namespace

KnownFolders system_known_folders() {
  const EnvLookup env = [](const char* name) -> std::optional<std::string> {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  };
  return xdg_known_folders(env, passwd_home());
}

}  // namespace tarvine
