/*
 * Builds the surroundings for the bridge tests: unique temp folders, copies of a recording
 * program, and a long-lived process under a broker's name. A test steers a recording program
 * through a `.rules` file beside the executable and reads back the `.claim`, `.args` and `.file`
 * records, so the state they share lives on disk. StandInHost joins these pieces into an
 * AmiBrokerHost. wait_until lets a test poll for work done by other threads or processes.
 */
#include "tests/bridge_ole/stand_in_host.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#ifndef _WIN32
// POSIX leaves it to the program to declare this. It is handed to posix_spawn so that the child
// gets this process's environment.
extern char** environ;
#endif

namespace tarvine::testing {
namespace {

// Appends to the full name and does not replace the extension: `tool.exe` with `.rules` gives
// `tool.exe.rules`.
fs::path with_suffix(fs::path path, const std::string& suffix) {
  path += suffix;
  return path;
}

unsigned process_id() {
#ifdef _WIN32
  return static_cast<unsigned>(GetCurrentProcessId());
#else
  return static_cast<unsigned>(::getpid());
#endif
}

}  // namespace

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + utf8_from_path(path));
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Creates the parent folders first, so a test can name a nested path such as `100/comm` directly.
// Binary mode keeps line ends as given, and a failed open also shows in the check after the write.
void write_file(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out) throw std::runtime_error("cannot write " + utf8_from_path(path));
}

fs::path fixture(const std::string& name) {
  // Without the variable the path is relative to the current folder, so the tests then depend on
  // where they are started.
  const char* data = std::getenv("TARVINE_TEST_DATA");
  return path_from_utf8(data ? data : "tests/data") / "amibroker" / name;
}

TempDir::TempDir(const std::string& hint) {
  // The process id separates test programs running at the same time, and the counter separates
  // folders within one, as in `run-4321-0` and `run-4321-1`.
  static std::atomic<unsigned> counter{0};
  path_ = fs::temp_directory_path() /
          (hint + "-" + std::to_string(process_id()) + "-" + std::to_string(counter++));
  // Process ids are reused, so a folder left by an earlier run may have this very name.
  fs::remove_all(path_);
  fs::create_directories(path_);
}

TempDir::~TempDir() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  fs::remove_all(path_, ec);
}

// Each instance gets its own copy because rules and records are named after the executable's path;
// a shared file would mix the runs of cscript.exe and reg.exe.
StandIn::StandIn(const fs::path& folder, const std::string& name) : path_(folder / name) {
  fs::create_directories(folder);
  fs::copy_file(path_from_utf8(TARVINE_STAND_IN_PATH), path_, fs::copy_options::overwrite_existing);
}

void StandIn::set_rules(const std::string& rules) const { write_file(with_suffix(path_, ".rules"), rules); }

std::vector<StandInRun> StandIn::runs() const {
  std::vector<StandInRun> runs;
  // Every run that began has a claim; one that never completed (ended at a
  // caller's time limit, or still renaming its record into place, which
  // Windows may refuse to open meanwhile) has no arguments and is left out,
  // and the runs after it still count.
  for (std::size_t n = 0; started(n); ++n) {
    const std::string prefix = ".run" + std::to_string(n);
    std::ifstream args(with_suffix(path_, prefix + ".args"), std::ios::binary);
    if (!args) continue;
    StandInRun run;
    std::ostringstream text;
    text << args.rdbuf();
    std::istringstream lines(text.str());
    // One argument per line, and an empty line is an empty argument: `a`, an empty line and `b`
    // give three arguments.
    for (std::string line; std::getline(lines, line);) run.args.push_back(line);
    // Counts from 1 to match the numbers in the `.file` names, so `.file3` belongs to
    // `run.args[2]`.
    for (std::size_t i = 1; i <= run.args.size(); ++i) {
      const auto copy = with_suffix(path_, prefix + ".file" + std::to_string(i));
      if (fs::exists(copy)) run.files.emplace_back(i, read_file(copy));
    }
    runs.push_back(std::move(run));
  }
  return runs;
}

bool StandIn::started(std::size_t n) const {
  return fs::exists(with_suffix(path_, ".run" + std::to_string(n) + ".claim"));
}

// `root` and `system` are declared before the two programs in the class, so the path is ready when
// they are built. Reordering the members would break this.
StandInHost::StandInHost() : cscript(system, "cscript.exe"), reg(system, "reg.exe") {
  fs::create_directories(temp);
  fs::create_directories(program);
}

AmiBrokerHost StandInHost::host() {
  AmiBrokerHost h = host_with_process_list();
  // Captures `this`, so a later change of `running` is seen by hosts already handed out, and this
  // object must outlive them.
  h.amibroker_running = [this] { return running; };
  return h;
}

AmiBrokerHost StandInHost::host_with_process_list() {
  AmiBrokerHost h;
  h.system_folder = system;
  h.temp_folder = temp;
  h.program_folder = program;
  return h;
}

#ifdef _WIN32

// The stand-in waits (up to its own limit) for a file that never appears:
// a process that stays until it is ended, under AmiBroker's file name.
FakeAmiBrokerProcess::FakeAmiBrokerProcess(const fs::path& folder, const std::string& name) {
  StandIn program(folder, name);
  program.set_rules("@@ *\nwait " + utf8_from_path(folder / "never-appears") + "\n");
  const std::wstring exe = program.path().wstring();
  // CreateProcessW may write into the command line buffer, so it has to be a modifiable string and
  // not a literal.
  std::wstring command_line = L"\"" + exe + L"\" 120";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(exe.c_str(), command_line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                      nullptr, &startup, &info)) {
    throw std::runtime_error("cannot start " + utf8_from_path(program.path()));
  }
  CloseHandle(info.hThread);
  process_ = info.hProcess;
}

FakeAmiBrokerProcess::~FakeAmiBrokerProcess() {
  if (process_ == nullptr) return;
  TerminateProcess(process_, 1);
  // TerminateProcess returns before the process is gone. Waiting matters because Windows will not
  // delete an executable that is still running.
  WaitForSingleObject(process_, INFINITE);
  CloseHandle(process_);
}

#else

FakeAmiBrokerProcess::FakeAmiBrokerProcess(const fs::path& folder, const std::string& name) {
  fs::create_directories(folder);
  const auto exe = folder / name;
  // A real copy, since `/proc/<pid>/exe` would resolve a symlink to sleep's own path and name.
  fs::copy_file("/bin/sleep", exe, fs::copy_options::overwrite_existing);
  std::string program = exe.string();
  // Also bounds the life of the process to 120 seconds if the destructor never runs.
  std::string seconds = "120";
  char* argv[] = {program.data(), seconds.data(), nullptr};
  pid_t pid = -1;
  if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0) {
    throw std::runtime_error("cannot start " + program);
  }
  pid_ = pid;
}

FakeAmiBrokerProcess::~FakeAmiBrokerProcess() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  // Reaps the child. Without this it would stay as a zombie in the process list and could still be
  // taken for a running broker.
  int status = 0;
  ::waitpid(pid_, &status, 0);
}

#endif

// Tests `done` before looking at the clock, so a condition that already holds returns at once, and
// the condition is tried once more after the last sleep. The limit is about 20 seconds plus the
// time `done` itself takes.
bool wait_until(const std::function<bool()>& done) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace tarvine::testing
