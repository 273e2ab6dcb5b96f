/*
 * Starts and ends the processes a Wine check needs. Commands go through Child, which spawns them
 * in a process group of their own, polls for their exit and kills the group when dropped;
 * run_to_end wraps that for programs that should finish by themselves. VirtualScreen keeps an Xvfb
 * Child alive and learns its display number over a pipe. WinePrefix builds the environment that
 * ties a command to its folder, and boot() has to succeed before the prefix's other methods are of
 * use.
 */
#include "tests/wine_window/wine_session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <system_error>
#include <thread>

extern char** environ;

namespace tarvine::wine_test {

namespace {

// The map gives each name one entry, so a change replaces the inherited value instead of adding a
// second one; a change without a value drops the name.
std::vector<std::string> merged_environment(const Env& changes) {
  std::map<std::string, std::string> merged;
  for (char** entry = environ; *entry; ++entry) {
    const std::string text(*entry);
    const auto eq = text.find('=');
    if (eq == std::string::npos) continue;
    merged[text.substr(0, eq)] = text.substr(eq + 1);
  }
  for (const auto& [name, value] : changes) {
    if (value) merged[name] = *value;
    else merged.erase(name);
  }
  std::vector<std::string> out;
  out.reserve(merged.size());
  for (const auto& [name, value] : merged) out.push_back(name + "=" + value);
  return out;
}

// The pointers lead into `texts`, which must outlive them unchanged. The closing null is how exec
// finds the end of the list.
std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  out.reserve(texts.size() + 1);
  for (std::string& text : texts) out.push_back(text.data());
  out.push_back(nullptr);
  return out;
}

int exit_status(int raw) {
  if (WIFEXITED(raw)) return WEXITSTATUS(raw);
  // The shell's convention: a child ended by SIGKILL (9) gives 137.
  if (WIFSIGNALED(raw)) return 128 + WTERMSIG(raw);
  return -1;
}

// posix_spawnp with stdin from /dev/null, the output to `log` (or inherited),
// `keep_fd` (if any) as descriptor 3, and a process group of its own.
pid_t spawn(const std::vector<std::string>& argv, const Env& env,
            const std::optional<std::filesystem::path>& log, int keep_fd = -1) {
  if (argv.empty()) return -1;
  std::vector<std::string> args = argv;
  std::vector<std::string> envs = merged_environment(env);
  std::vector<char*> arg_ptrs = pointers(args);
  std::vector<char*> env_ptrs = pointers(envs);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // File actions run in the order they are added: descriptor 1 must be open before 2 is copied
  // from it, and `keep_fd` must reach 3 before the rest is closed.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (log) {
    posix_spawn_file_actions_addopen(&actions, 1, log->c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                     0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
  }
  // The copy made by dup2 loses close-on-exec, so a pipe end opened with O_CLOEXEC still reaches
  // the child as 3.
  if (keep_fd >= 0) posix_spawn_file_actions_adddup2(&actions, keep_fd, 3);
  posix_spawn_file_actions_addclosefrom_np(&actions, keep_fd >= 0 ? 4 : 3);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  // Group 0 means a new group numbered like the child's pid, which lets stop() signal it as -pid_.
  posix_spawnattr_setpgroup(&attributes, 0);
  pid_t pid = -1;
  if (::posix_spawnp(&pid, arg_ptrs[0], &actions, &attributes, arg_ptrs.data(), env_ptrs.data()) !=
      0) {
    pid = -1;
  }
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

}  // namespace

Child::Child(const std::vector<std::string>& argv, const Env& env,
             const std::optional<std::filesystem::path>& log, int fd3)
    : pid_(spawn(argv, env, log, fd3)) {}

Child::Child(Child&& other) noexcept : pid_(other.pid_), status_(other.status_) {
  // Leaves the source with nothing to stop, so its destructor does not end the child that moved
  // here.
  other.pid_ = -1;
}

Child& Child::operator=(Child&& other) noexcept {
  if (this != &other) {
    stop();
    pid_ = other.pid_;
    status_ = other.status_;
    other.pid_ = -1;
  }
  return *this;
}

Child::~Child() { stop(); }

std::optional<int> Child::wait_for(std::chrono::milliseconds limit) {
  // A reaped pid may be given to another process, so a known status is returned without asking the
  // system again.
  if (status_ || pid_ <= 0) return status_;
  const auto until = Clock::now() + limit;
  for (;;) {
    int raw = 0;
    const pid_t done = ::waitpid(pid_, &raw, WNOHANG);
    if (done == pid_) {
      status_ = exit_status(raw);
      return status_;
    }
    if (done < 0) {
      status_ = -1;
      return status_;
    }
    // Checked after waitpid, so a limit of 0 still polls once and tells whether the child is
    // running.
    if (Clock::now() >= until) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

void Child::stop() {
  // Without this guard a pid_ of -1 would be negated to 1 and the signal would go to process 1.
  if (pid_ <= 0 || status_) return;
  ::kill(-pid_, SIGTERM);
  if (!wait_for(std::chrono::seconds(5))) {
    ::kill(-pid_, SIGKILL);
    int raw = 0;
    ::waitpid(pid_, &raw, 0);
    status_ = exit_status(raw);
  }
}

std::optional<int> run_to_end(const std::vector<std::string>& argv, const Env& env,
                              std::chrono::milliseconds limit,
                              const std::optional<std::filesystem::path>& log) {
  Child child(argv, env, log);
  // An empty result therefore means either that the program did not start or that it ran past
  // `limit`.
  if (!child.started()) return std::nullopt;
  return child.wait_for(limit);  // the destructor kills a child that ran over
}

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit,
                std::chrono::milliseconds every) {
  const auto until = Clock::now() + limit;
  for (;;) {
    if (done()) return true;
    // The condition is tried before the deadline, so it is tested at least once, and once more
    // after the last sleep.
    if (Clock::now() >= until) return false;
    std::this_thread::sleep_for(every);
  }
}

VirtualScreen::VirtualScreen(int width, int height) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return;
  // The parent's copy of the write end is closed right after the start; otherwise the read below
  // would never see end of file if the server died.
  server_ = Child({"Xvfb", "-displayfd", "3", "-screen", "0",
                   std::to_string(width) + "x" + std::to_string(height) + "x24", "-nolisten",
                   "tcp"},
                  {}, std::filesystem::path("/dev/null"), fds[1]);
  ::close(fds[1]);
  // The server writes its display number once it accepts clients.
  std::string number;
  const auto until = Clock::now() + std::chrono::seconds(30);
  while (server_.started() && Clock::now() < until) {
    // Waiting in slices of 200 ms lets the loop look at the deadline again while the server is
    // silent.
    pollfd p{fds[0], POLLIN, 0};
    if (::poll(&p, 1, 200) <= 0) continue;
    char c = 0;
    // The number ends at a newline: the bytes "9", "9", "\n" become display ":99". End of file or
    // a read error also stops the loop.
    if (::read(fds[0], &c, 1) != 1 || c == '\n') break;
    number.push_back(c);
  }
  ::close(fds[0]);
  if (!number.empty()) display_ = ":" + number;
}

VirtualScreen::~VirtualScreen() { server_.stop(); }

WineSetup WineSetup::from_env() {
  WineSetup setup;
  if (const char* feeder = std::getenv("TARVINE_WINE_FEEDER")) setup.feeder = feeder;
  if (const char* prefix = std::getenv("TARVINE_WINE_PREFIX")) setup.prefix = prefix;
  return setup;
}

Env WinePrefix::env(const std::string& display) const {
  Env env;
  env["WINEPREFIX"] = path_.string();
  env["WINEDEBUG"] = "-all";
  // The empty value after "=" disables both libraries, which keeps Wine from offering to install
  // Mono and Gecko.
  env["WINEDLLOVERRIDES"] = "mscoree,mshtml=";
  // Wine names the profile folder after the Unix user.
  env["USER"] = kUserName;
  env["LOGNAME"] = kUserName;
  // Removing the name, rather than leaving it alone, keeps programs off the display this process
  // may have inherited.
  if (display.empty()) env["DISPLAY"] = std::nullopt;
  else env["DISPLAY"] = display;
  // The feeder's own switches come only from the check that wants them.
  env["TARVINE_SCREENSHOT"] = std::nullopt;
  env["TARVINE_SCREENSHOT_FRAMES"] = std::nullopt;
  env["TARVINE_SCREENSHOT_TAB"] = std::nullopt;
  return env;
}

std::string WinePrefix::boot() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
  std::filesystem::create_directories(path_.parent_path(), ec);
  const Env environment = env("");
  const auto booted = run_to_end({"wineboot", "-i"}, environment, std::chrono::minutes(3),
                                 path_.parent_path() / (path_.filename().string() + "-boot.log"));
  // An empty result also differs from 0, so a timeout or a failed start is reported here too.
  if (booted != 0) return "wineboot -i failed";
  // A new prefix is ready once its first server has ended.
  if (run_to_end({"wineserver", "-w"}, environment, std::chrono::minutes(2)) != 0) {
    return "wineserver -w did not end";
  }
  // Looks for AppData under kUserName, which shows that Wine took the profile name from the
  // environment.
  if (!std::filesystem::is_directory(roaming_app_data().parent_path())) {
    return "no profile folder " + roaming_app_data().parent_path().parent_path().string();
  }
  return "";
}

std::filesystem::path WinePrefix::roaming_app_data() const {
  return path_ / "drive_c" / "users" / kUserName / "AppData" / "Roaming";
}

bool WinePrefix::set_log_pixels(int dpi) const {
  return set_user_value("Control Panel\\Desktop", "LogPixels", "REG_DWORD", std::to_string(dpi));
}

// The wait lasts until the prefix's server ends, so call this with no long-running program open:
// one that stays past the minute makes the result false even if the value was written.
bool WinePrefix::set_user_value(const std::string& key, const std::string& name,
                                const std::string& type, const std::string& data) const {
  const Env environment = env("");
  const auto set = run_to_end(
      {"wine", "reg", "add", "HKCU\\" + key, "/v", name, "/t", type, "/d", data, "/f"},
      environment, std::chrono::minutes(1), std::filesystem::path("/dev/null"));
  // Programs read these when they start: let the ones still running end.
  const auto ended = run_to_end({"wineserver", "-w"}, environment, std::chrono::minutes(1));
  return set == 0 && ended == 0;
}

void WinePrefix::kill_server() const {
  // -k asks the server to end and -w waits until it has, so a following start gets a new one.
  run_to_end({"wineserver", "-k"}, env(""), std::chrono::seconds(30));
  run_to_end({"wineserver", "-w"}, env(""), std::chrono::seconds(30));
}

std::string WinePrefix::windows_path(const std::filesystem::path& path) {
  // A relative path is first resolved against the current directory; /tmp/a.png becomes
  // Z:\tmp\a.png.
  std::string out = "Z:" + std::filesystem::absolute(path).string();
  for (char& c : out) {
    if (c == '/') c = '\\';
  }
  return out;
}

bool xdotool(const std::string& display, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"xdotool"};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_to_end(argv, {{"DISPLAY", display}}, std::chrono::seconds(30)) == 0;
}

}  // namespace tarvine::wine_test
