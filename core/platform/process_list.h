#pragma once
// Which programs are running: the executable names of every process, as the
// system reports them. Used to see whether AmiBroker is open before its OLE
// object is driven; on Linux a Windows AmiBroker running under Wine shows up
// under its Windows name.

#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/result.h"

namespace tarvine {

// Executable names (no folder) of the running processes; one process may
// contribute more than one name on Linux (its kernel name, argv[0] and the
// target of /proc/<pid>/exe), so duplicates are possible. Fails when the
// system's process list cannot be read.
Result<std::vector<std::string>> running_process_names();

// The Linux reader behind running_process_names, over any folder laid out
// like /proc (tests hand it a fake one).
Result<std::vector<std::string>> process_names_from_proc(const std::filesystem::path& proc_root);

// The last component of a path written with "/" or "\" separators.
std::string_view executable_base_name(std::string_view path);

// True when one of `names` equals one of `wanted`, ignoring ASCII case.
bool any_name_matches(const std::vector<std::string>& names,
                      std::initializer_list<std::string_view> wanted);

}  // namespace tarvine
