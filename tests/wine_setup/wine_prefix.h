#pragma once
// A fresh Wine prefix per test, with the programs run in it: each prefix is
// booted (wineboot -i, then wineserver -w), its user folders are real
// folders (Wine links them to the host's home otherwise, and a shortcut would
// land there), and it is killed (wineserver -k) and removed at the end.

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

#include "core/base/result.h"

namespace tarvine::wine_test {

namespace fs = std::filesystem;

// The Windows programs under test and the folder for the prefixes, named by
// environment variables (scripts/test-windows sets them).
struct WinePrograms {
  fs::path setup;       // TARVINE_WINE_SETUP: TarvineFeeder-Setup.exe
  fs::path feeder;      // TARVINE_WINE_FEEDER: TarvineFeeder.exe as built
  fs::path plugin_x64;  // TARVINE_WINE_PLUGIN_X64
  fs::path plugin_x86;  // TARVINE_WINE_PLUGIN_X86
  fs::path icon;        // TARVINE_WINE_ICON: tarvine.ico as built
  fs::path probe;       // TARVINE_WINE_PROBE: setup_probe.exe
  fs::path work;        // TARVINE_WINE_WORK: where the prefixes go

  // Every variable set and naming an existing file; else the reason.
  static Result<WinePrograms> from_environment();
};

// A child process of the test (posix_spawn, no shell), its output in a file.
class Child {
 public:
  static Result<std::unique_ptr<Child>> start(const std::vector<std::string>& argv,
                                              const std::vector<std::string>& env, const fs::path& output);
  ~Child();  // kills a child that still runs
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  bool running();
  // The exit code, or none when the deadline passed (the child then runs on).
  std::optional<int> wait(std::chrono::seconds deadline);
  std::string output() const;

 private:
  Child(pid_t pid, fs::path output) : pid_(pid), output_(std::move(output)) {}
  pid_t pid_;
  fs::path output_;
  std::optional<int> status_;
};

struct Ran {
  int exit_code = -1;
  std::string output;  // standard output and error together
};

class WinePrefix {
 public:
  // <work>/<name>, for a Windows user named `user` (non-ASCII letters allowed).
  static Result<std::unique_ptr<WinePrefix>> create(const fs::path& work, const std::string& name,
                                                   const std::string& user);
  ~WinePrefix();
  WinePrefix(const WinePrefix&) = delete;
  WinePrefix& operator=(const WinePrefix&) = delete;

  const fs::path& root() const { return root_; }
  fs::path drive_c() const { return root_ / "prefix" / "drive_c"; }
  // "C:\a\b" in this prefix; other drives are not mapped.
  fs::path unix_path(std::string_view windows_path) const;
  const std::string& user() const { return user_; }
  std::string profile() const { return "C:\\users\\" + user_; }       // C:\users\<user>
  std::string local_app_data() const { return profile() + "\\AppData\\Local"; }
  std::string roaming_app_data() const { return profile() + "\\AppData\\Roaming"; }

  // For programs started from now on.
  void set_env(const std::string& name, const std::string& value) { extra_env_[name] = value; }
  void set_display(const std::string& display) { display_ = display; }

  // wine <args...>, waited for; an error when it outlives the deadline.
  Result<Ran> run(const std::vector<std::string>& args, std::chrono::seconds deadline = std::chrono::seconds(120));
  // wine <args...> in the background.
  Result<std::unique_ptr<Child>> start(const std::vector<std::string>& args, const std::string& tag);

  // Replaces Wine's tasklist.exe (an empty stub in Wine 8) with the probe's
  // stand-in, which logs each question to <root>/tasklist.log.
  Status install_tasklist_stand_in(const fs::path& probe);
  std::vector<std::string> tasklist_questions() const;  // "args\talive|gone\ttick" lines

  // A registry key as `reg export` writes it: value name -> data text
  // ("dword:000041cc" for numbers, the plain text for strings).
  Result<std::map<std::string, std::string>> export_key(const std::string& key);
  // Whether the key exists, by `reg query`.
  bool key_exists(const std::string& key);

  void kill_all();  // wineserver -k

  // "<stem><n>", a name not given out before in this prefix.
  std::string fresh_name(const std::string& stem) { return stem + std::to_string(++names_); }

 private:
  WinePrefix(fs::path root, std::string user) : root_(std::move(root)), user_(std::move(user)) {}
  std::vector<std::string> env() const;
  Result<Ran> run_tool(const std::vector<std::string>& argv, std::chrono::seconds deadline);

  fs::path root_;
  std::string user_;
  std::optional<std::string> display_;
  std::map<std::string, std::string> extra_env_;
  std::string overrides_ = "mscoree,mshtml=;winemenubuilder.exe=d";
  int runs_ = 0;
  int names_ = 0;
};

std::string read_file(const fs::path& path);
void write_file(const fs::path& path, std::string_view bytes);
// UTF-16LE (with or without its byte-order mark) as UTF-8.
std::string utf8_from_utf16le(std::string_view bytes);

// Polls `condition` every 100 ms until it holds or the deadline passes.
bool wait_until(const std::function<bool()>& condition, std::chrono::seconds deadline);

}  // namespace tarvine::wine_test
