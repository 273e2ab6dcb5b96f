#pragma once
// Finds AmiBroker installations: from the registry (COM server, App Paths,
// AmiBroker's own InstallDir values) and from four fixed folders, each kept
// once and only when it holds a 32- or 64-bit Broker.exe / Broker64.exe.
// Shared with the setup program, so it holds no GUI and no feeder state.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/bridge/amibroker_arch.h"
#include "core/bridge/amibroker_host.h"

namespace tarvine {

struct AmiBrokerInstall {
  std::string folder;
  std::string source;  // label of the first source that named the folder
  AmiBrokerArch arch = AmiBrokerArch::Unknown;  // never Unknown in a detection result

  bool operator==(const AmiBrokerInstall&) const = default;
};

// The folder of the executable a registry command names (quotes and
// arguments dropped), when that file or folder exists.
std::optional<std::string> exe_folder_from_command(std::string_view command);

// Folders that differ only in ASCII case or trailing separators are one.
std::string install_folder_key(std::string_view folder);

std::vector<AmiBrokerInstall> detect_amibroker_installs(const AmiBrokerHost& host);
std::vector<AmiBrokerInstall> detect_amibroker_installs();

std::optional<AmiBrokerInstall> first_detected_install(const AmiBrokerHost& host);
std::optional<AmiBrokerInstall> first_detected_install();

}  // namespace tarvine
