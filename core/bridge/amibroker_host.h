#pragma once
// Where the AmiBroker bridge finds things on this computer: the system
// programs it runs (cscript.exe, reg.exe), the temp folder that holds its
// working files, the program's own folder (the only source of the plugin
// DLL it installs) and the fixed folders it looks at for AmiBroker. Tests
// point every one of them at stand-ins.

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvine {

struct FixedFolderSource {
  std::string folder;
  std::string label;
};

struct AmiBrokerHost {
  // Folder holding cscript.exe and reg.exe; none on a host without them.
  std::optional<std::filesystem::path> system_folder;
  std::optional<std::filesystem::path> temp_folder;
  std::optional<std::filesystem::path> program_folder;
  std::vector<FixedFolderSource> fixed_folders;
  // Whether AmiBroker runs; empty means: look at the process list.
  std::function<bool()> amibroker_running;
  // How long one import's script may run before it is stopped: a COM call
  // that never returns would otherwise hold up every later import.
  std::chrono::milliseconds import_time_limit = std::chrono::minutes(2);
};

// The real computer's folders and, on Windows, the four fixed AmiBroker
// folders (a system without a Windows system folder has no drive C).
AmiBrokerHost default_amibroker_host();

// The four fixed folders of the detection, in order.
std::vector<FixedFolderSource> default_fixed_folders();

// UTF-8 text <-> path, the same on every system (the narrow path forms use
// the ANSI code page on Windows).
std::filesystem::path path_from_utf8(std::string_view text);
std::string utf8_from_path(const std::filesystem::path& path);

}  // namespace tarvine
