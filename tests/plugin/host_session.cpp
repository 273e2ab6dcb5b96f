/*
 * Starts the plugin host as a child process and exchanges lines of text with it over two pipes,
 * with one implementation for Windows and one for POSIX. The constructor prepares pipes,
 * environment and command line, spawns the host and takes its first line as the greeting; if the
 * host cannot be started the greeting stays empty. call and call_until write a command and collect
 * the answer through read_line, which keeps bytes beyond the current line in buffer_ for the next
 * read. The destructor asks the host to quit and kills it if it does not.
 */
#include "tests/plugin/host_session.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <thread>
#include <vector>

#ifndef _WIN32
// POSIX leaves the declaration of this variable to the program.
extern char** environ;
#endif

namespace tarvine::testing {
namespace {

using Clock = std::chrono::steady_clock;
// Applies to each line read, so a reply of several lines may take longer in total.
constexpr auto kReplyTimeout = std::chrono::seconds(30);
constexpr auto kQuitTimeout = std::chrono::seconds(10);

// A variable that is set but empty counts as unset and gives the fallback.
std::string env_or(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return v && *v ? v : fallback;
}

using EnvOverrides = std::map<std::string, std::optional<std::string>>;

#ifdef _WIN32

// Converts in two passes, the first one only to learn the length. Empty text returns early because
// MultiByteToWideChar treats a length of 0 as an error.
std::wstring wide(const std::string& utf8) {
  if (utf8.empty()) return {};
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0) MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

std::wstring upper(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(std::towupper(c));
  return text;
}

// This process's environment with the overrides applied, as the sorted
// block CreateProcessW takes. Names compare without regard to case, as
// Windows does ("Path" and "PATH" are one variable).
std::wstring environment_block(const EnvOverrides& overrides) {
  std::map<std::wstring, std::wstring> merged;  // upper-case name -> "Name=value"
  if (wchar_t* block = GetEnvironmentStringsW()) {
    // The block is a run of zero-terminated entries closed by an empty one, hence the step of
    // length plus one.
    for (const wchar_t* e = block; *e; e += std::wcslen(e) + 1) {
      const std::wstring entry(e);
      // Names of the per-drive folders ("=C:") begin with "=".
      const auto eq = entry.find(L'=', 1);
      // Searching from index 1 splits "=C:=C:\work" at its second equals sign, so the name is
      // "=C:" and not empty.
      if (eq != std::wstring::npos) merged[upper(entry.substr(0, eq))] = entry;
    }
    FreeEnvironmentStringsW(block);
  }
  for (const auto& [name, value] : overrides) {
    const std::wstring w = wide(name);
    // The upper-case key makes an override of "PATH" replace an inherited "Path" entry instead of
    // standing beside it.
    if (value) merged[upper(w)] = w + L"=" + wide(*value);
    else merged.erase(upper(w));
  }
  std::wstring out;
  for (const auto& [key, entry] : merged) {
    out += entry;
    out.push_back(L'\0');
  }
  // A second zero after the last entry's own marks the end of the block.
  out.push_back(L'\0');
  return out;
}

// A path between quotation marks: Windows paths hold no quotation mark and
// ours never end in a backslash, so nothing inside needs escaping.
std::wstring quoted(const std::wstring& path) { return L"\"" + path + L"\""; }

// One end of a pipe the child inherits; the other end stays ours alone.
bool make_pipe(HANDLE& ours, HANDLE& theirs, bool child_reads) {
  // Both ends start out inheritable and ours loses the flag below. If the child held a copy of our
  // writing end, closing it here would not give the child end-of-file on its input.
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE read_end = nullptr, write_end = nullptr;
  if (!CreatePipe(&read_end, &write_end, &inherit, 0)) return false;
  ours = child_reads ? write_end : read_end;
  theirs = child_reads ? read_end : write_end;
  SetHandleInformation(ours, HANDLE_FLAG_INHERIT, 0);
  return true;
}

// Takes the handle by reference and clears it, so closing it twice does nothing the second time.
void close_handle(void*& h) {
  if (h != nullptr && h != INVALID_HANDLE_VALUE) CloseHandle(h);
  h = nullptr;
}

#endif

}  // namespace

HostConfig HostConfig::from_env() {
  HostConfig c;
  c.host = env_or("TARVINE_PLUGIN_HOST", TARVINE_PLUGIN_HOST_PATH);
  c.library = env_or("TARVINE_PLUGIN_LIBRARY", TARVINE_PLUGIN_LIBRARY_PATH);
  c.emulator = env_or("TARVINE_PLUGIN_EMULATOR", "");
  c.machine = env_or("TARVINE_PLUGIN_MACHINE", "");
  // The host runs in a folder of its own, so relative paths would not hold.
  const auto absolute = [](const std::string& utf8) {
    // Through u8string the path is read as UTF-8; on Windows a plain std::string would be taken in
    // the system's code page.
    const std::u8string text(utf8.begin(), utf8.end());
    const std::u8string full = std::filesystem::absolute(std::filesystem::path(text)).make_preferred().u8string();
    return std::string(full.begin(), full.end());
  };
  // The emulator is left alone: it may be a bare name such as "wine", which posix_spawnp looks up
  // in PATH.
  c.host = absolute(c.host);
  c.library = absolute(c.library);
  return c;
}

std::string HostConfig::host_path(const std::filesystem::path& path) const {
#ifdef _WIN32
  const std::u8string full = std::filesystem::absolute(path).make_preferred().u8string();
  return std::string(full.begin(), full.end());
#else
  if (!windows()) return path.string();
  // For the emulator, /tmp/a.dll becomes Z:\tmp\a.dll.
  std::string out = "Z:" + std::filesystem::absolute(path).string();
  for (char& c : out) c = c == '/' ? '\\' : c;
  return out;
#endif
}

#ifdef _WIN32

HostSession::HostSession(const HostConfig& config, const EnvOverrides& env, const std::filesystem::path& cwd) {
  HANDLE child_in = nullptr, child_out = nullptr;
  HANDLE ours_in = nullptr, ours_out = nullptr;
  // After an early return the handles in the object are still null, which the destructor and call
  // both allow for.
  if (!make_pipe(ours_in, child_in, true)) return;
  if (!make_pipe(ours_out, child_out, false)) {
    CloseHandle(ours_in);
    CloseHandle(child_in);
    return;
  }
  to_host_ = ours_in;
  from_host_ = ours_out;

  // The host's own complaints go where ours go (or nowhere without a console).
  HANDLE child_err = nullptr;
  const HANDLE our_err = GetStdHandle(STD_ERROR_HANDLE);
  if (our_err == nullptr || our_err == INVALID_HANDLE_VALUE ||
      !DuplicateHandle(GetCurrentProcess(), our_err, GetCurrentProcess(), &child_err, 0, TRUE,
                       DUPLICATE_SAME_ACCESS)) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    child_err = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0,
                            nullptr);
  }

  // Only the three standard handles reach the host: the test's own sockets
  // (a server's listener above all) must not live on in it.
  HANDLE inherited[3] = {child_in, child_out, child_err};
  SIZE_T list_size = 0;
  // This first call is expected to fail; it only reports how many bytes the list needs.
  InitializeProcThreadAttributeList(nullptr, 1, 0, &list_size);
  std::vector<unsigned char> list_bytes(list_size);
  auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(list_bytes.data());
  // The list refers to the inherited array without copying it, so that array has to live until the
  // list is deleted.
  const bool list_ok = InitializeProcThreadAttributeList(list, 1, 0, &list_size) &&
                       UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                                                 sizeof inherited, nullptr, nullptr);

  STARTUPINFOEXW startup{};
  // The size is that of the extended structure. Together with EXTENDED_STARTUPINFO_PRESENT it
  // makes CreateProcessW look at the handle list.
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = child_in;
  startup.StartupInfo.hStdOutput = child_out;
  startup.StartupInfo.hStdError = child_err;
  startup.lpAttributeList = list;

  const std::wstring program = wide(config.host);
  // Kept in a string that can be changed, because CreateProcessW may write into the command line
  // it is given.
  std::wstring command_line = quoted(program) + L" " + quoted(wide(config.host_path(config.library)));
  std::wstring environment = environment_block(env);
  const std::wstring folder = cwd.wstring();
  PROCESS_INFORMATION info{};
  if (list_ok && CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, TRUE,
                                CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT,
                                environment.data(), folder.c_str(), &startup.StartupInfo, &info)) {
    process_ = info.hProcess;
    CloseHandle(info.hThread);
  }
  if (list_ok) DeleteProcThreadAttributeList(list);
  // The child has its own copies by now. While we still held the writing end of its output,
  // read_line could not notice that the host is gone.
  CloseHandle(child_in);
  CloseHandle(child_out);
  if (child_err != nullptr && child_err != INVALID_HANDLE_VALUE) CloseHandle(child_err);
  if (process_ != nullptr) greeting_ = read_line(kReplyTimeout).value_or("");
}

HostSession::~HostSession() {
  if (to_host_ != nullptr) {
    // The command comes first, then the closed pipe as end-of-file, then up to kQuitTimeout of
    // waiting. The reading end is closed last, so a host that is still printing does not lose its
    // output pipe early.
    write_all("quit\n");
    close_handle(to_host_);
  }
  if (process_ != nullptr) {
    const auto wait_ms = std::chrono::duration_cast<std::chrono::milliseconds>(kQuitTimeout).count();
    if (WaitForSingleObject(process_, static_cast<DWORD>(wait_ms)) != WAIT_OBJECT_0) {
      TerminateProcess(process_, 1);
      // TerminateProcess only begins the ending; waiting for it means the process is gone before
      // the caller deletes its folder.
      WaitForSingleObject(process_, INFINITE);
    }
    close_handle(process_);
  }
  close_handle(from_host_);
}

bool HostSession::write_all(const std::string& bytes) {
  std::size_t done = 0;
  // WriteFile may take only part of the bytes, so the loop goes on from where it stopped.
  while (to_host_ != nullptr && done < bytes.size()) {
    DWORD wrote = 0;
    if (!WriteFile(to_host_, bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &wrote, nullptr) ||
        wrote == 0) {
      return false;
    }
    done += wrote;
  }
  return done == bytes.size();
}

std::optional<std::string> HostSession::read_line(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    // The buffer is searched before the clock or the pipe is looked at: after a chunk "ok\nend\n"
    // the first call returns "ok" and the next returns "end" without reading.
    if (const auto nl = buffer_.find('\n'); nl != std::string::npos) {
      std::string line = buffer_.substr(0, nl);
      buffer_.erase(0, nl + 1);
      // Line endings of \r\n and \n give the same text, so callers can compare answers exactly.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return line;
    }
    if (from_host_ == nullptr) return std::nullopt;
    // Anonymous pipes cannot wait with a time-out: look, then read what is there.
    DWORD available = 0;
    if (!PeekNamedPipe(from_host_, nullptr, 0, nullptr, &available, nullptr)) return std::nullopt;  // host gone
    if (available == 0) {
      // A line that has arrived only in part stays in buffer_ when the time runs out.
      if (Clock::now() >= deadline) return std::nullopt;
      Sleep(2);
      continue;
    }
    char chunk[4096];
    DWORD got = 0;
    // Asking for no more than is available keeps ReadFile from blocking past the deadline.
    if (!ReadFile(from_host_, chunk, std::min<DWORD>(available, sizeof chunk), &got, nullptr) || got == 0) {
      return std::nullopt;
    }
    buffer_.append(chunk, got);
  }
}

#else

HostSession::HostSession(const HostConfig& config, const EnvOverrides& env, const std::filesystem::path& cwd) {
  std::signal(SIGPIPE, SIG_IGN);  // a host that died must fail the test, not kill it
  int in_pipe[2], out_pipe[2];
  // The close-on-exec flag keeps these descriptors out of spawned programs; the dup2 copies at 0
  // and 1 do not carry it and so reach the host.
  if (::pipe2(in_pipe, O_CLOEXEC) != 0 || ::pipe2(out_pipe, O_CLOEXEC) != 0) return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  // The test's own sockets (a server's listener above all) must not live on in the host.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);

  std::map<std::string, std::string> merged;
  for (char** e = environ; *e; ++e) {
    const std::string entry(*e);
    const auto eq = entry.find('=');
    if (eq != std::string::npos) merged[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  for (const auto& [k, v] : env) {
    if (v) merged[k] = *v;
    else merged.erase(k);
  }
  std::vector<std::string> env_text;
  for (const auto& [k, v] : merged) env_text.push_back(k + "=" + v);
  std::vector<char*> envp;
  // The pointers lead into env_text, which must be complete before the first is taken: growing the
  // vector later would move the strings.
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);

  std::vector<std::string> args;
  // With an emulator the arguments are emulator, host, library. The host keeps its Linux path for
  // the emulator to open, while the library is given as the Windows program sees it.
  if (config.windows()) args.push_back(config.emulator);
  args.push_back(config.host);
  args.push_back(config.host_path(config.library));
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  if (::posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
  // Our copies of the child's two ends are closed here as well; with its output end still open in
  // this process, read_line would wait for the time-out instead of seeing end-of-file when the
  // host exits.
  posix_spawn_file_actions_destroy(&actions);
  ::close(in_pipe[0]);
  ::close(out_pipe[1]);
  to_host_ = in_pipe[1];
  from_host_ = out_pipe[0];
  if (pid_ > 0) greeting_ = read_line(kReplyTimeout).value_or("");
}

HostSession::~HostSession() {
  if (to_host_ >= 0) {
    write_all("quit\n");
    ::close(to_host_);
  }
  if (pid_ > 0) {
    const auto deadline = Clock::now() + kQuitTimeout;
    // WNOHANG makes waitpid return 0 while the host still runs, and any other result ends the
    // loop. After SIGKILL a blocking waitpid collects the child, so no zombie is left.
    while (::waitpid(pid_, nullptr, WNOHANG) == 0) {
      if (Clock::now() > deadline) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  if (from_host_ >= 0) ::close(from_host_);
}

bool HostSession::write_all(const std::string& bytes) {
  // One write has to take the whole command; a short count is reported as failure, just like an
  // error.
  return to_host_ >= 0 && ::write(to_host_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
}

std::optional<std::string> HostSession::read_line(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    if (const auto nl = buffer_.find('\n'); nl != std::string::npos) {
      std::string line = buffer_.substr(0, nl);
      buffer_.erase(0, nl + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return line;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0 || from_host_ < 0) return std::nullopt;
    pollfd p{from_host_, POLLIN, 0};
    const int n = ::poll(&p, 1, static_cast<int>(left.count()));
    // A signal can interrupt poll; going round again works out the remaining time afresh, so
    // interruptions do not extend the deadline.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    char chunk[4096];
    const auto got = ::read(from_host_, chunk, sizeof chunk);
    // 0 means the host has closed its output, which poll also reports as ready.
    if (got <= 0) return std::nullopt;
    buffer_.append(chunk, static_cast<std::size_t>(got));
  }
}

#endif

// Reads exactly one line, so a command with a longer reply must go through call_until; otherwise
// its remaining lines would be taken for the answer to the next command.
std::string HostSession::call(const std::string& command) {
  if (!write_all(command + "\n")) return {};
  return read_line(kReplyTimeout).value_or("");
}

// Stops at the closing line or at an empty one, which stands for a time-out or a lost host, so a
// blank line inside a reply would cut it short. The result holds at least one element, and callers
// may use front() unchecked.
std::vector<std::string> HostSession::call_until(const std::string& command, const std::string& last) {
  std::vector<std::string> lines;
  lines.push_back(call(command));
  while (!lines.back().empty() && lines.back() != last) lines.push_back(read_line(kReplyTimeout).value_or(""));
  return lines;
}

}  // namespace tarvine::testing
