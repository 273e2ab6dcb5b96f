#pragma once
// A fake computer for the setup routines: a system folder of recording
// stand-ins (taskkill, tasklist, cscript, reg, cmd), known folders under a
// temp folder, the running setup program (a small program packed at build
// time with fixture parts), a fake AmiBroker folder, and a clock whose
// sleeps are recorded and move time on instead of waiting.

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "setup/install_plan.h"
#include "setup/setup_host.h"
#include "tests/bridge_ole/stand_in_host.h"

namespace tarvine::testing {

struct SetupFixture {
  TempDir root{"setup"};
  fs::path system = root.path() / "System32";
  fs::path amibroker = root.path() / "AmiBroker";
  fs::path install = root.path() / "Apps" / "TarvineFeeder";
  KnownFolders folders = known_folders_under(root.path());
  StandIn taskkill{system, "taskkill.exe"};
  StandIn tasklist{system, "tasklist.exe"};
  StandIn cscript{system, "cscript.exe"};
  StandIn reg{system, "reg.exe"};
  StandIn cmd{system, "cmd.exe"};
  fs::path program;  // the running setup program's file: a copy of the packed fixture
  std::vector<std::chrono::milliseconds> sleeps;
  std::chrono::steady_clock::time_point clock{};

  SetupFixture();
  SetupHost host();
  InstallOptions options() const;  // everything on, installing into `install`
  void broker(const char* pe) const;  // AmiBroker's Broker.exe from a fixture
};

// A file of tests/data/setup.
fs::path setup_data(const std::string& name);
// The packed fixture and the files packed into it, by installed name.
fs::path packed_fixture();
fs::path packed_fixture_part(std::string_view installed_name);

}  // namespace tarvine::testing
