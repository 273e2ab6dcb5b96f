/*
 * Starts a program that runs on independently, and finds the path of the running one.
 * start_detached prepares the arguments and spawn settings, then forks a short-lived middle
 * process that spawns the program. That process's exit code brings the result of the spawn back to
 * the caller.
 */
#include "setup/detached_start.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <system_error>

extern char** environ;

namespace tarvine {

Status start_detached(const DetachedStart& start) {
  const std::string path = start.program.string();
  std::vector<std::string> argv_text{path};
  argv_text.insert(argv_text.end(), start.arguments.begin(), start.arguments.end());
  // These pointers lead into the strings of argv_text, which must therefore be complete before the
  // first is taken and stay unchanged until the spawn.
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return fail("cannot start " + path + ": out of memory");
  // The program reads end-of-file from standard input instead of sharing ours; output and error
  // streams stay as they are.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (start.working_folder) {
    const std::string folder = start.working_folder->string();
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  }
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // Its own session: it outlives us and no terminal signal reaches it.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);

  // A double start, so the program is nobody's zombie: the middle process
  // exits at once and the program is handed to init.
  pid_t middle = fork();
  if (middle < 0) {
    const int code = errno;
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    return fail("cannot start " + path + ": " + std::strerror(code));
  }
  // The spawn error travels in the exit code, moved up by 100: ENOENT (2) leaves as 102 and is
  // turned back into 2 below. _exit skips exit handlers and the flushing of buffers copied from
  // the parent.
  if (middle == 0) {
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, path.c_str(), &actions, &attributes, argv.data(), environ);
    _exit(rc == 0 ? 0 : 100 + (rc & 0x7F));
  }
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  int status = 0;
  // A signal can interrupt the wait, which is then simply repeated.
  while (waitpid(middle, &status, 0) < 0) {
    if (errno != EINTR) return fail("lost track of " + path);
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    // A middle process ended by a signal has no exit code to decode, so EINVAL stands in for the
    // reason.
    const int rc = WIFEXITED(status) ? WEXITSTATUS(status) - 100 : EINVAL;
    return fail("cannot start " + path + ": " + std::strerror(rc > 0 ? rc : EINVAL));
  }
  return {};
}

// Linux keeps a link to the running executable at this path.
std::optional<std::filesystem::path> own_program_path() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || exe.empty()) return std::nullopt;
  return exe;
}

}  // namespace tarvine
