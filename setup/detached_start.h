#pragma once
// Starting a program without waiting for it, and the running program's own
// file: the two process facilities the setup program needs beyond the
// platform layer's process runner.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/base/result.h"

namespace tarvine {

struct DetachedStart {
  std::filesystem::path program;  // full path; never looked up on the search path
  std::vector<std::string> arguments;
  // None: the setup program's own working folder.
  std::optional<std::filesystem::path> working_folder;
  bool no_window = false;
  // Windows: the arguments are joined with blanks and not quoted, for
  // cmd.exe's "/C <command>", which must see its command text as written.
  // Elsewhere each argument reaches the program as given either way.
  bool verbatim_arguments = false;
};

// Starts it and lets it run on its own; fails only when it cannot start.
Status start_detached(const DetachedStart& start);

std::optional<std::filesystem::path> own_program_path();

}  // namespace tarvine
