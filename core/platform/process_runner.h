#pragma once
// Runs a program by its full path with a list of arguments, waits for it and
// hands back its standard output and exit code. The program is never looked
// up on the search path and never started through a shell: each argument
// reaches it exactly as given. On Windows no console window appears.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/result.h"

namespace tarvine {

struct ProcessOutput {
  std::optional<int> exit_code;  // none when the process ended without one (killed by a signal)
  std::string standard_output;   // raw bytes as the program wrote them
  bool timed_out = false;        // still running at the time limit, so it was ended (no exit code)
};

// Standard input and standard error are the null device. Fails only when the
// program could not be started.
Result<ProcessOutput> run_process(const std::filesystem::path& program,
                                  const std::vector<std::string>& arguments);

// The same, but a program still running after `time_limit` is ended
// (timed_out set). Output it wrote by then is kept; output that anything it
// started still holds back past the limit is not waited for.
Result<ProcessOutput> run_process(const std::filesystem::path& program,
                                  const std::vector<std::string>& arguments,
                                  std::chrono::milliseconds time_limit);

// The Windows command line that CreateProcessW is given: the program and
// every argument quoted by the rules the C runtime uses to split it again
// (so an argument holding spaces, quotes or trailing backslashes arrives
// unchanged). Texts are UTF-8 here.
std::string windows_command_line(std::string_view program, const std::vector<std::string>& arguments);
std::string windows_quote_argument(std::string_view argument);

}  // namespace tarvine
