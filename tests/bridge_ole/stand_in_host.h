#pragma once
// Test scaffolding for the OLE route and the detection: a private temp
// folder, recording stand-ins for cscript.exe and reg.exe in a fake system
// folder, fixture files, and a stand-in AmiBroker process.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/bridge/amibroker_host.h"

namespace tarvine::testing {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path);
void write_file(const fs::path& path, const std::string& bytes);
// A file of tests/data/amibroker.
fs::path fixture(const std::string& name);

// A fresh folder under the system temp folder, removed with everything in it.
class TempDir {
 public:
  explicit TempDir(const std::string& hint = "ole");
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir();
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

struct StandInRun {
  std::vector<std::string> args;
  // Copies of the arguments that named files, by argument index (1-based).
  std::vector<std::pair<std::size_t, std::string>> files;
};

// One stand-in program copied into `folder` under `name`.
class StandIn {
 public:
  StandIn(const fs::path& folder, const std::string& name);
  void set_rules(const std::string& rules) const;
  fs::path path() const { return path_; }
  // Completed runs, in run order.
  std::vector<StandInRun> runs() const;
  // True once run number `n` (0-based) has begun.
  bool started(std::size_t n) const;

 private:
  fs::path path_;
};

// A fake computer: system folder with cscript.exe and reg.exe stand-ins,
// a temp folder, a program folder, no fixed AmiBroker folders, and
// AmiBroker "running" as the test says.
struct StandInHost {
  TempDir root{"olehost"};
  fs::path system = root.path() / "System32";
  fs::path temp = root.path() / "Temp";
  fs::path program = root.path() / "Program";
  StandIn cscript;
  StandIn reg;
  bool running = true;

  StandInHost();
  AmiBrokerHost host();  // amibroker_running reads `running`
  AmiBrokerHost host_with_process_list();  // asks the real process list
  fs::path working() const { return temp / "tarvine_amibroker"; }
};

// A process whose executable is named Broker.exe (a copy of sleep on Linux,
// of the waiting stand-in on Windows), ended by its own id or handle when
// the object goes.
class FakeAmiBrokerProcess {
 public:
  explicit FakeAmiBrokerProcess(const fs::path& folder, const std::string& name = "Broker.exe");
  FakeAmiBrokerProcess(const FakeAmiBrokerProcess&) = delete;
  FakeAmiBrokerProcess& operator=(const FakeAmiBrokerProcess&) = delete;
  ~FakeAmiBrokerProcess();

 private:
#ifdef _WIN32
  void* process_ = nullptr;  // HANDLE
#else
  int pid_ = -1;
#endif
};

// Waits (bounded) until `done` holds; false when it never did.
bool wait_until(const std::function<bool()>& done);

}  // namespace tarvine::testing
