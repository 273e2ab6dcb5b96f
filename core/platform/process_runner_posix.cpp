/*
 * Both public functions lead to one routine that spawns the child with its output on a pipe,
 * collects that output with poll, and then reaps the child. With a time limit, the same loop also
 * watches a pidfd, so that a child which closes its output but keeps running is still bounded.
 * Every successful spawn is followed by a waitpid, since an unreaped child would stay behind as a
 * zombie.
 */
#include "core/platform/process_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/pidfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

extern char** environ;

namespace tarvine {
namespace {

// Closes a descriptor once, on every path out.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  int get() const { return fd_; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    // Marking the descriptor as gone lets it be closed early without the destructor closing a
    // reused number.
    fd_ = -1;
  }

 private:
  int fd_;
};

class FileActions {
 public:
  FileActions() { ok_ = posix_spawn_file_actions_init(&actions_) == 0; }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
  ~FileActions() {
    // Only a list that was set up successfully may be destroyed.
    if (ok_) posix_spawn_file_actions_destroy(&actions_);
  }
  bool ok() const { return ok_; }
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_{};
  bool ok_ = false;
};

std::string errno_text(int code) { return std::strerror(code); }

using Clock = std::chrono::steady_clock;

// Milliseconds left for poll(): -1 (no limit) without a deadline.
int poll_timeout(const std::optional<Clock::time_point>& deadline) {
  if (!deadline) return -1;
  // Rounded up so that 0.3 ms left becomes 1, not 0, and poll does not report a timeout before the
  // deadline.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
  // The lower bound matters: a negative timeout would make poll wait without limit.
  return static_cast<int>(std::clamp<long long>(left, 0, 24LL * 3600 * 1000));
}

Result<ProcessOutput> run(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                          std::optional<std::chrono::milliseconds> time_limit) {
  const std::string path = program.string();
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return fail("cannot start " + path + ": " + errno_text(errno));
  Fd read_end(pipe_fds[0]);
  Fd write_end(pipe_fds[1]);

  FileActions actions;
  if (!actions.ok() ||
      posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0) != 0 ||
      posix_spawn_file_actions_adddup2(actions.get(), write_end.get(), 1) != 0 ||
      posix_spawn_file_actions_addopen(actions.get(), 2, "/dev/null", O_WRONLY, 0) != 0) {
    return fail("cannot start " + path + ": out of memory");
  }

  std::vector<std::string> argv_text;
  argv_text.reserve(arguments.size() + 1);
  argv_text.push_back(path);
  argv_text.insert(argv_text.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // argv holds pointers into these strings, so argv_text must be complete before this loop and
  // must not change until the spawn.
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);

  // Taken before the spawn, so the time needed to start the program counts towards the limit.
  const std::optional<Clock::time_point> deadline =
      time_limit ? std::optional(Clock::now() + *time_limit) : std::nullopt;
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, path.c_str(), actions.get(), nullptr, argv.data(), environ);
  // The parent must drop its own write end, or the pipe would never report end of file after the
  // child exits.
  write_end.reset();
  if (rc != 0) return fail("cannot start " + path + ": " + errno_text(rc));
  // Readable once the child has ended, so the wait can be bounded too. Without
  // it (an old kernel) only the output is bounded.
  Fd exited(deadline ? static_cast<int>(::pidfd_open(pid, 0)) : -1);

  ProcessOutput result;
  bool deadline_passed = false;
  bool output_open = true;
  bool ended = false;
  char buffer[8192];
  // Without a pidfd the loop ends when the output closes; with one, the child must have ended too.
  while (output_open || (exited.get() >= 0 && !ended)) {
    // poll skips negative descriptors, so a finished source is switched off by passing -1.
    pollfd fds[2] = {{output_open ? read_end.get() : -1, POLLIN, 0}, {ended ? -1 : exited.get(), POLLIN, 0}};
    const int ready = ::poll(fds, 2, poll_timeout(deadline));
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (ready == 0) {
      deadline_passed = true;
      break;
    }
    if (fds[1].revents != 0) ended = true;
    // Any event leads to a read, hang-up included: data left in the pipe is drained first, and
    // then a read of 0 marks the end.
    if (fds[0].revents != 0) {
      const ssize_t n = ::read(read_end.get(), buffer, sizeof buffer);
      if (n > 0) {
        result.standard_output.append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        output_open = false;
      }
    }
  }
  read_end.reset();

  int status = 0;
  bool reaped = false;
  if (deadline_passed) {
    // Past the limit, only a child that is still running is ended; one that
    // has ended (something it started may hold the output open) keeps its status.
    reaped = ::waitpid(pid, &status, WNOHANG) == pid;
    // SIGKILL cannot be caught, so the blocking wait below finishes soon. A child reaped just
    // above must not be signalled, as its pid may already belong to another process.
    if (!reaped) {
      ::kill(pid, SIGKILL);
      result.timed_out = true;
    }
  }
  while (!reaped && ::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return fail("lost track of " + path + ": " + errno_text(errno));
  }
  // A child killed by a signal has no exit code, and one ended at the limit reports none either.
  if (WIFEXITED(status) && !result.timed_out) result.exit_code = WEXITSTATUS(status);
  return result;
}

}  // namespace

Result<ProcessOutput> run_process(const std::filesystem::path& program,
                                  const std::vector<std::string>& arguments) {
  return run(program, arguments, std::nullopt);
}

Result<ProcessOutput> run_process(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                                  std::chrono::milliseconds time_limit) {
  return run(program, arguments, time_limit);
}

}  // namespace tarvine
