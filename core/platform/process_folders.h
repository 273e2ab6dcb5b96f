#pragma once
// Folders of the running program and of the system it runs on (the
// per-user ones, temp included, are in known_folders.h).

#include <filesystem>
#include <optional>

namespace tarvine {

// The folder of the running executable, none when it cannot be told.
std::optional<std::filesystem::path> program_folder();

// Where Windows keeps its own programs (cscript.exe, reg.exe): the system
// folder. None on other systems, which have no such programs.
std::optional<std::filesystem::path> windows_system_folder();

}  // namespace tarvine
