#pragma once
// Everything the setup program takes from the computer it runs on: the
// system folder with the Windows tools it runs, the per-user known folders,
// its own file (which carries the files it installs), and the clock. Tests
// point every one of these at stand-ins.

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>

#include "core/bridge/amibroker_host.h"
#include "core/platform/known_folders.h"

namespace tarvine {

struct SetupHost {
  // Holds taskkill.exe, tasklist.exe, cscript.exe, reg.exe and cmd.exe;
  // none on a system without them (every tool run then fails to start).
  std::optional<std::filesystem::path> system_folder;
  KnownFolders folders;
  // The running setup program's own file; none when it cannot be told. The
  // payload is read from it and it is copied as Uninstall.exe.
  std::optional<std::filesystem::path> program_path;
  // What AmiBroker detection runs against.
  AmiBrokerHost amibroker;
  std::function<void(std::chrono::milliseconds)> sleep;
  std::function<std::chrono::steady_clock::time_point()> now;
};

// The real computer.
SetupHost system_setup_host();

// <system folder>/<name>; an empty path without a system folder.
std::filesystem::path system_tool(const SetupHost& host, const char* name);

}  // namespace tarvine
