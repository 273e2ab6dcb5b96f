/*
 * Starts child processes with posix_spawnp and turns paths between their Linux and Wine forms.
 * run_program collects both output streams through pipes and reaps the child before it returns,
 * while Running keeps the pid, sends output to a file and reaps in alive() or the destructor. Both
 * give the child /dev/null as input and close its descriptors above 2.
 */
#include "tests/wine_road/programs.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <thread>

extern char** environ;

namespace tarvine::road {

namespace {

// The pointers lead into the strings of `words`, which must stay alive and unchanged until the
// spawn returns. The closing null marks the end of the list.
std::vector<char*> c_args(std::vector<std::string>& words) {
  std::vector<char*> out;
  for (auto& w : words) out.push_back(w.data());
  out.push_back(nullptr);
  return out;
}

}  // namespace

Finished run_program(const std::vector<std::string>& argv, std::chrono::seconds limit) {
  Finished result;
  int out_pipe[2], err_pipe[2];
  // Close-on-exec keeps the pipes out of other programs started meanwhile; the dup2 copies on 1
  // and 2 lose the flag and stay open in the child.
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) return result;
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) {
    ::close(out_pipe[0]);
    ::close(out_pipe[1]);
    return result;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
  // File actions run in the order they were added, so this must follow the dup2 calls that still
  // need the pipe descriptors.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  std::vector<std::string> words = argv;
  auto args = c_args(words);
  pid_t pid = -1;
  const int spawned = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  if (spawned != 0) {
    ::close(out_pipe[0]);
    ::close(err_pipe[0]);
    result.err = "cannot start " + argv.front();
    return result;
  }

  // Both pipes are read as they fill, so a chatty program never blocks on one.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open_fds = 2;
  // End of output on both pipes ends the loop, not the program's exit: a grandchild that inherited
  // them keeps it going until the limit.
  while (open_fds > 0) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      result.timed_out = true;
      break;
    }
    const int n = ::poll(fds, 2, static_cast<int>(left.count()));
    // A timeout or an interrupted poll goes back to the deadline check above.
    if (n <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      // A hang-up without data also reaches read, which then returns 0 and closes that pipe. poll
      // ignores the closed entry because its descriptor is -1.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char chunk[4096];
      const ssize_t got = ::read(fds[i].fd, chunk, sizeof chunk);
      if (got > 0) {
        sinks[i]->append(chunk, static_cast<std::size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open_fds;
      }
    }
  }
  for (const pollfd& p : fds) {
    if (p.fd >= 0) ::close(p.fd);
  }
  if (result.timed_out) ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!result.timed_out && WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  return result;
}

Running::Running(const std::vector<std::string>& argv, const std::filesystem::path& log) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  // Sharing one open file keeps both streams in the log in the order they were written.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  std::vector<std::string> words = argv;
  auto args = c_args(words);
  if (::posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
}

// alive() goes first because it reaps a program that has already ended, whose pid must not be
// signalled. A live one gets SIGTERM and about five seconds before SIGKILL.
Running::~Running() {
  if (!alive()) return;
  ::kill(pid_, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (::waitpid(pid_, nullptr, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// Asking also reaps. reaped_ remembers it, since a second waitpid on that pid would return -1 and
// look like a running program.
bool Running::alive() {
  if (pid_ <= 0 || reaped_) return false;
  if (::waitpid(pid_, nullptr, WNOHANG) == pid_) reaped_ = true;
  return !reaped_;
}

// /tmp/ca.pem becomes Z:\tmp\ca.pem, as Wine maps Z: to the Linux root by default.
std::string windows_path(const std::filesystem::path& path) {
  std::string out = "Z:" + std::filesystem::absolute(path).string();
  for (char& c : out) c = c == '/' ? '\\' : c;
  return out;
}

std::filesystem::path prefix_path(const std::filesystem::path& prefix, std::string_view windows) {
  if (windows.size() < 2 || windows[1] != ':') return {};
  const std::string drive(1, static_cast<char>(std::tolower(static_cast<unsigned char>(windows[0]))));
  std::string rest(windows.substr(2));
  for (char& c : rest) c = c == '\\' ? '/' : c;
  while (!rest.empty() && rest.front() == '/') rest.erase(0, 1);
  return prefix / "dosdevices" / (drive + ":") / rest;
}

}  // namespace tarvine::road
