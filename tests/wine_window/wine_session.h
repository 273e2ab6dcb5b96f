#pragma once
// The pieces a whole-program check of the Windows feeder runs on: child
// processes with a deadline, a virtual X server of its own, and a Wine
// prefix (with a user whose name is not ASCII) whose programs are started,
// waited for and ended from here.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tarvine::wine_test {

using Clock = std::chrono::steady_clock;
using Env = std::map<std::string, std::optional<std::string>>;  // nullopt removes a name

// One child process; killed (with its process group) if still running when
// dropped.
class Child {
 public:
  Child() = default;
  // Starts `argv` with this process's environment changed by `env`; stdout
  // and stderr go to `log` when given, and `fd3` (if any) is handed over as
  // descriptor 3. Check started().
  Child(const std::vector<std::string>& argv, const Env& env,
        const std::optional<std::filesystem::path>& log = std::nullopt, int fd3 = -1);
  Child(Child&& other) noexcept;
  Child& operator=(Child&& other) noexcept;
  ~Child();

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  // The exit status once the child ended within `limit`; none while it runs.
  std::optional<int> wait_for(std::chrono::milliseconds limit);
  // Ends the child (SIGTERM, then SIGKILL) and reaps it.
  void stop();

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
};

// Runs a program to its end; its exit status, or none when it ran past `limit`
// (it is then killed).
std::optional<int> run_to_end(const std::vector<std::string>& argv, const Env& env,
                              std::chrono::milliseconds limit,
                              const std::optional<std::filesystem::path>& log = std::nullopt);

// Polls `done` until it holds or `limit` has passed.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit,
                std::chrono::milliseconds every = std::chrono::milliseconds(100));

// Xvfb on a display number it picks itself.
class VirtualScreen {
 public:
  VirtualScreen(int width, int height);
  ~VirtualScreen();
  VirtualScreen(const VirtualScreen&) = delete;
  VirtualScreen& operator=(const VirtualScreen&) = delete;
  bool ok() const { return !display_.empty(); }
  const std::string& display() const { return display_; }

 private:
  Child server_;
  std::string display_;  // ":N"
};

// The environment that names the Windows programs; empty `feeder` means the
// checks skip.
struct WineSetup {
  std::filesystem::path feeder;  // TARVINE_WINE_FEEDER: TarvineFeeder.exe
  std::filesystem::path prefix;  // TARVINE_WINE_PREFIX: made afresh by boot()
  static WineSetup from_env();
};

class WinePrefix {
 public:
  // The profile folder's name: letters outside ASCII and outside the
  // Windows code page of a Western system.
  static constexpr const char* kUserName = "J\xC3\xBCrgen \xCE\xA9mega";

  explicit WinePrefix(std::filesystem::path path) : path_(std::move(path)) {}
  // Removes what is there and boots a new prefix; the error text or "".
  std::string boot();

  const std::filesystem::path& path() const { return path_; }
  // Environment of every Wine program of this prefix, shown on `display`
  // ("" for none).
  Env env(const std::string& display) const;
  // The user's roaming application data folder, where the feeder keeps
  // TarvineFeeder/config.json.
  std::filesystem::path roaming_app_data() const;
  // Sets HKCU\Control Panel\Desktop LogPixels (96 = 100 %, 144 = 150 %).
  bool set_log_pixels(int dpi) const;
  // `reg add` of one value under HKEY_CURRENT_USER; programs started after
  // the call see it.
  bool set_user_value(const std::string& key, const std::string& name, const std::string& type,
                      const std::string& data) const;
  // Ends every program of the prefix and its server.
  void kill_server() const;
  // The Windows name of a Linux path (Wine's Z: drive).
  static std::string windows_path(const std::filesystem::path& path);

 private:
  std::filesystem::path path_;
};

// xdotool on `display`: true when it ran and succeeded.
bool xdotool(const std::string& display, const std::vector<std::string>& args);

}  // namespace tarvine::wine_test
