#include "tests/fakes/broker_stand_in/running_stand_in.h"

#include <fstream>
#include <sstream>
#include <system_error>

#include "core/platform/process_runner.h"
#include "core/platform/process_text_win32.h"

namespace tarvine::fakes {
namespace {

namespace fs = std::filesystem;

// Bounds on waiting for the stand-in, so a hung one fails the test instead
// of hanging it; never a measure of speed.
constexpr DWORD kReadyBoundMs = 60'000;
// Used twice in stop(), for the request and again after a kill, so each wait is bounded on its
// own.
constexpr DWORD kStopBoundMs = 60'000;
constexpr DWORD kPollMs = 20;

std::string utf8(const fs::path& path) { return win32::from_wide(path.wstring()); }

// What the stand-in wrote to standard error (why COM refused it), for the
// failure text.
std::string error_output(const fs::path& file) {
  // A missing file simply yields no text, and the caller's message then goes without the bracketed
  // part.
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  std::string out = text.str();
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out.empty() ? std::string() : " (" + out + ")";
}

}  // namespace

std::vector<std::string> read_call_log(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

Result<RunningBrokerStandIn> RunningBrokerStandIn::start(const fs::path& broker_exe, const fs::path& folder,
                                                         const std::vector<std::string>& options) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return fail("cannot create " + utf8(folder) + ": " + ec.message());
  RunningBrokerStandIn run;
  run.record_ = folder / "calls.log";
  run.stop_file_ = folder / "stop";
  const fs::path ready = folder / "ready";
  const fs::path errors = folder / "stderr.txt";
  // A leftover ready file would end the wait below at once, and an old record would mix earlier
  // calls into this run. Removing a file that does not exist is no error.
  for (const auto& stale : {run.record_, run.stop_file_, ready}) fs::remove(stale, ec);

  SECURITY_ATTRIBUTES inherit{};
  inherit.nLength = sizeof inherit;
  // The child can use this handle as its standard error only because it is inheritable here and
  // CreateProcessW is told to inherit handles.
  inherit.bInheritHandle = TRUE;
  const std::unique_ptr<void, HandleCloser> error_file(CreateFileW(
      errors.wstring().c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
      nullptr));
  if (error_file.get() == INVALID_HANDLE_VALUE) {
    return fail("cannot create " + utf8(errors) + ": " + win32::error_text(GetLastError()));
  }

  std::vector<std::string> arguments = {"--record", utf8(run.record_), "--ready", utf8(ready),
                                        "--stop-file", utf8(run.stop_file_)};
  arguments.insert(arguments.end(), options.begin(), options.end());
  // CreateProcessW may write into the command line, so it needs a modifiable buffer of our own.
  std::wstring command_line = win32::to_wide(windows_command_line(utf8(broker_exe), arguments));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdError = error_file.get();
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(broker_exe.wstring().c_str(), command_line.data(), nullptr, nullptr, TRUE,
                      CREATE_NO_WINDOW, nullptr, nullptr, &startup, &info)) {
    return fail("cannot start " + utf8(broker_exe) + ": " + win32::error_text(GetLastError()));
  }
  CloseHandle(info.hThread);
  run.process_.reset(info.hProcess);

  // Waiting on the process doubles as the sleep between polls, so an early exit is noticed at
  // once. At 20 ms a turn the bound of 60'000 is reached after 3,000 turns.
  for (DWORD waited = 0; !fs::exists(ready, ec); waited += kPollMs) {
    if (WaitForSingleObject(run.process_.get(), kPollMs) == WAIT_OBJECT_0) {
      DWORD code = 0;
      GetExitCodeProcess(run.process_.get(), &code);
      // Cleared so that the destructor of `run` does not try to stop a process that has already
      // ended.
      run.process_.reset();
      return fail("the Broker stand-in ended before it was ready, exit status " + std::to_string(code) +
                  error_output(errors));
    }
    // Returning destroys `run`, whose destructor calls stop(), so the late process is asked to end
    // and killed if it does not.
    if (waited >= kReadyBoundMs) return fail("the Broker stand-in was not ready within a minute");
  }
  return run;
}

Result<int> RunningBrokerStandIn::stop() {
  if (!process_) return fail("the Broker stand-in is not running");
  std::ofstream(stop_file_).put('\n');
  // From here on the object counts as not running whatever happens below, so the destructor will
  // not stop it a second time; the handle closes on return.
  const auto process = std::move(process_);
  if (WaitForSingleObject(process.get(), kStopBoundMs) != WAIT_OBJECT_0) {
    TerminateProcess(process.get(), 99);
    // TerminateProcess only starts the ending, so this waits until the process is really gone.
    WaitForSingleObject(process.get(), kStopBoundMs);
    return fail("the Broker stand-in did not end when asked");
  }
  DWORD code = 0;
  if (!GetExitCodeProcess(process.get(), &code)) return fail("no exit status from the Broker stand-in");
  return static_cast<int>(code);
}

RunningBrokerStandIn::~RunningBrokerStandIn() {
  if (process_) (void)stop();
}

}  // namespace tarvine::fakes
