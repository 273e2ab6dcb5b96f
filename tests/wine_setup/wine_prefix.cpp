/*
 * Runs Windows programs under Wine in a throwaway prefix and gathers what they print.
 * WinePrefix::create boots the prefix; its other calls build a wine command line and hand it to
 * Child::start, which spawns the process with the environment from env() and sends its output to a
 * file under the prefix root. Waiting is polling: Child::wait repeats running() through wait_until
 * until the process is reaped. The environment is rebuilt at each start, so overrides, display and
 * extra variables must be set before the program that needs them.
 */
#include "tests/wine_setup/wine_prefix.h"

#include "core/base/text.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace tarvine::wine_test {

namespace {

using namespace std::chrono_literals;

// An empty variable counts as unset, so TARVINE_KEEP_WINE_TESTS= does not keep the prefixes.
std::optional<std::string> env_value(const char* name) {
  const char* v = std::getenv(name);
  if (!v || !*v) return std::nullopt;
  return std::string(v);
}

}  // namespace

// A file that cannot be opened reads as an empty string, with no error; callers that poll for a
// file's content use this as "not there yet".
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_file(const fs::path& path, std::string_view bytes) {
  if (path.has_parent_path()) fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string utf8_from_utf16le(std::string_view bytes) {
  // A leading FF FE is the little-endian byte-order mark and is stepped over, so it does not end
  // up in the text.
  const std::size_t start = bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
                                    static_cast<unsigned char>(bytes[1]) == 0xFE
                                ? 2
                                : 0;
  std::u16string units;
  for (std::size_t i = start; i + 1 < bytes.size(); i += 2) {
    // The low byte comes first: 41 00 becomes 0x0041, "A". The casts keep bytes from 0x80 up from
    // being sign-extended into the other half. An odd last byte is dropped by the loop condition.
    units.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                          (static_cast<unsigned char>(bytes[i + 1]) << 8)));
  }
  return utf8_from_utf16_lossy(units);
}

bool wait_until(const std::function<bool()>& condition, std::chrono::seconds deadline) {
  const auto until = std::chrono::steady_clock::now() + deadline;
  for (;;) {
    // Tested before the clock, so the condition runs at least once even with a zero deadline, and
    // once more after the last sleep. The call can overrun the deadline by a sleep and the time
    // the condition takes.
    if (condition()) return true;
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(100ms);
  }
}

Result<WinePrograms> WinePrograms::from_environment() {
  WinePrograms p;
  // Each variable is paired with the address of the field it fills, so p has to stay in place
  // until the loop is done.
  const std::pair<const char*, fs::path*> files[] = {
      {"TARVINE_WINE_SETUP", &p.setup},           {"TARVINE_WINE_FEEDER", &p.feeder},
      {"TARVINE_WINE_PLUGIN_X64", &p.plugin_x64}, {"TARVINE_WINE_PLUGIN_X86", &p.plugin_x86},
      {"TARVINE_WINE_ICON", &p.icon},             {"TARVINE_WINE_PROBE", &p.probe},
  };
  for (const auto& [name, slot] : files) {
    const auto value = env_value(name);
    if (!value) return fail(std::string(name) + " is not set (scripts/test-windows sets it)");
    if (!fs::is_regular_file(*value)) return fail(std::string(name) + ": " + *value + " does not exist");
    *slot = *value;
  }
  const auto work = env_value("TARVINE_WINE_WORK");
  if (!work) return fail("TARVINE_WINE_WORK is not set (scripts/test-windows sets it)");
  p.work = *work;
  std::error_code ec;
  // Unlike the programs, the work folder need not exist beforehand.
  fs::create_directories(p.work, ec);
  if (ec) return fail("cannot make " + p.work.string() + ": " + ec.message());
  return p;
}

Result<std::unique_ptr<Child>> Child::start(const std::vector<std::string>& argv,
                                            const std::vector<std::string>& env, const fs::path& output) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // File actions run in the order added: descriptor 1 must already be the output file when it is
  // copied to 2. Both then share one file offset, so neither stream overwrites the other.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  std::vector<char*> args, envp;
  // The arrays only borrow the strings' characters; argv and env outlive the spawn call, which is
  // all that is needed.
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawnp returns the error number itself, so errno is not consulted.
  if (rc != 0) return fail("cannot start " + argv[0] + ": " + std::strerror(rc));
  return std::unique_ptr<Child>(new Child(pid, output));
}

Child::~Child() {
  // running() also reaps a child that has already ended. Only an unreaped one is signalled, so its
  // pid cannot have passed to another process.
  if (running()) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
}

bool Child::running() {
  // Once reaped, the child cannot be waited for again, so the stored status answers every later
  // call.
  if (status_) return false;
  int status = 0;
  const pid_t done = ::waitpid(pid_, &status, WNOHANG);
  if (done == 0) return true;
  // An exit with 7 is stored as 7; death by a signal, or a failed waitpid, as -1.
  status_ = done == pid_ && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return false;
}

std::optional<int> Child::wait(std::chrono::seconds deadline) {
  if (!wait_until([this] { return !running(); }, deadline)) return std::nullopt;
  return status_;
}

std::string Child::output() const { return read_file(output_); }

Result<std::unique_ptr<WinePrefix>> WinePrefix::create(const fs::path& work, const std::string& name,
                                                      const std::string& user) {
  const fs::path root = work / name;
  std::error_code ec;
  fs::remove_all(root, ec);
  fs::create_directories(root / "home", ec);
  if (ec) return fail("cannot make " + root.string() + ": " + ec.message());
  // From here the prefix object owns the folder: every early return below destroys it, which kills
  // its Wine processes and, unless prefixes are kept, removes the folder.
  std::unique_ptr<WinePrefix> prefix(new WinePrefix(root, user));
  // No display while booting: the prefix is made without a desktop window.
  auto booted = prefix->run_tool({"wineboot", "-i"}, 300s);
  if (!booted) return std::move(booted).take_error();
  if (booted->exit_code != 0) return fail("wineboot -i failed: " + booted->output);
  // Waits for the prefix's wineserver to end, so that the boot's processes are done before the
  // profile folders are changed.
  auto idle = prefix->run_tool({"wineserver", "-w"}, 300s);
  if (!idle) return std::move(idle).take_error();

  const fs::path profile = prefix->drive_c() / "users" / fs::path(std::u8string(user.begin(), user.end()));
  if (!fs::is_directory(profile)) return fail("wineboot made no profile folder " + profile.string());
  for (const auto& entry : fs::directory_iterator(profile)) {
    if (!entry.is_symlink()) continue;
    const fs::path folder = entry.path();
    // Removes the link itself, not the host folder it points to.
    fs::remove(folder, ec);
    fs::create_directory(folder, ec);
    if (ec) return fail("cannot make " + folder.string() + ": " + ec.message());
  }
  return prefix;
}

WinePrefix::~WinePrefix() {
  // Must come before the removal: the kill writes its own output file under root_, and running
  // programs could still write there.
  kill_all();
  if (!env_value("TARVINE_KEEP_WINE_TESTS")) {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
}

fs::path WinePrefix::unix_path(std::string_view windows_path) const {
  std::string rest(windows_path);
  if (rest.size() >= 2 && (rest[0] == 'C' || rest[0] == 'c') && rest[1] == ':') rest.erase(0, 2);
  for (char& c : rest) {
    if (c == '\\') c = '/';
  }
  while (!rest.empty() && rest.front() == '/') rest.erase(0, 1);
  // Leading slashes are gone by now because joining an absolute path would discard drive_c.
  // "C:\a\b" ends as drive_c/a/b.
  return drive_c() / fs::path(std::u8string(rest.begin(), rest.end()));
}

std::vector<std::string> WinePrefix::env() const {
  // This is the child's whole environment; other variables of the test process are not passed on.
  std::vector<std::string> out = {
      "WINEPREFIX=" + (root_ / "prefix").string(),
      "WINEDEBUG=-all",
      "WINEDLLOVERRIDES=" + overrides_,
      "HOME=" + (root_ / "home").string(),
      "USER=" + user_,
      "LOGNAME=" + user_,
      "LANG=" + env_value("LANG").value_or("C.UTF-8"),
      "PATH=" + env_value("PATH").value_or("/usr/bin:/bin"),
  };
  if (display_) out.push_back("DISPLAY=" + *display_);
  for (const auto& [name, value] : extra_env_) out.push_back(name + "=" + value);
  return out;
}

Result<Ran> WinePrefix::run_tool(const std::vector<std::string>& argv, std::chrono::seconds deadline) {
  // The counter gives each run its own file: run1.out, run2.out and so on.
  const fs::path output = root_ / ("run" + std::to_string(++runs_) + ".out");
  auto child = Child::start(argv, env(), output);
  if (!child) return std::move(child).take_error();
  const std::optional<int> code = (*child)->wait(deadline);
  // On this return the Child is destroyed, which kills the process that overran.
  if (!code) return fail(argv[0] + " " + (argv.size() > 1 ? argv[1] : "") + " did not end in time");
  return Ran{*code, (*child)->output()};
}

Result<Ran> WinePrefix::run(const std::vector<std::string>& args, std::chrono::seconds deadline) {
  std::vector<std::string> argv = {"wine"};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_tool(argv, deadline);
}

Result<std::unique_ptr<Child>> WinePrefix::start(const std::vector<std::string>& args, const std::string& tag) {
  std::vector<std::string> argv = {"wine"};
  argv.insert(argv.end(), args.begin(), args.end());
  // The tag names the output file, so starting again with the same tag empties the earlier output.
  return Child::start(argv, env(), root_ / (tag + ".out"));
}

Status WinePrefix::install_tasklist_stand_in(const fs::path& probe) {
  std::error_code ec;
  for (const char* folder : {"system32", "syswow64"}) {
    const fs::path target = drive_c() / "windows" / folder / "tasklist.exe";
    // A prefix without one of the two system folders is left as it is.
    if (!fs::exists(target.parent_path())) continue;
    fs::copy_file(probe, target, fs::copy_options::overwrite_existing, ec);
    if (ec) return fail("cannot replace " + target.string() + ": " + ec.message());
  }
  // Ours is not a Wine builtin: load the file that is there.
  overrides_ += ";tasklist.exe=n";
  set_env("TARVINE_TASKLIST_LOG", "C:\\tasklist.log");
  return {};
}

std::vector<std::string> WinePrefix::tasklist_questions() const {
  std::vector<std::string> lines;
  std::istringstream in(read_file(drive_c() / "tasklist.log"));
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

Result<std::map<std::string, std::string>> WinePrefix::export_key(const std::string& key) {
  const std::string file = "C:\\" + fresh_name("tarvine-export-") + ".reg";
  auto ran = run({"reg", "export", key, file, "/y"});
  if (!ran) return std::move(ran).take_error();
  if (ran->exit_code != 0) return fail("reg export " + key + " failed: " + ran->output);
  const std::string text = utf8_from_utf16le(read_file(unix_path(file)));
  std::map<std::string, std::string> values;
  std::istringstream in(text);
  std::string line;
  // "Name"="text with \\ and \" escaped" or "Name"=dword:0000000a
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // The shortest value line is "a"= with four characters. Key headings do not start with a quote
    // and are skipped, so values of exported subkeys land in the same map, where a later equal
    // name wins.
    if (line.size() < 4 || line[0] != '"') continue;
    std::size_t i = 1;
    std::string name;
    while (i < line.size() && line[i] != '"') name.push_back(line[i++]);
    if (i + 2 > line.size() || line[i + 1] != '=') continue;
    i += 2;
    std::string data;
    if (i < line.size() && line[i] == '"') {
      for (++i; i < line.size() && line[i] != '"'; ++i) {
        // A backslash is dropped and the character after it kept, so C:\\a in the file becomes
        // C:\a and an escaped quote does not end the text.
        if (line[i] == '\\' && i + 1 < line.size()) ++i;
        data.push_back(line[i]);
      }
    } else {
      data = line.substr(i);
    }
    values[name] = data;
  }
  return values;
}

bool WinePrefix::key_exists(const std::string& key) {
  auto ran = run({"reg", "query", key});
  // False also when reg could not be started or ran out of time.
  return ran && ran->exit_code == 0;
}

void WinePrefix::kill_all() { (void)run_tool({"wineserver", "-k"}, 60s); }

}  // namespace tarvine::wine_test
