#pragma once
// The setup program's command line: which of the four ways to run, and the
// options a silent install reads. Pure text logic.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvine {

// The argument list as texts, the program's own path first.
using SetupCommandLine = std::vector<std::string>;

// An argument equal to `flag`, ignoring ASCII case (the program path included).
bool has_flag(const SetupCommandLine& args, std::string_view flag);

// "--name value" (name in any case, value not blank) or "--name=value"
// (name exact); the first argument that gives a value decides; trimmed.
std::optional<std::string> find_option_value(const SetupCommandLine& args, std::string_view option);

// A decimal number in 0..4294967295, a leading "+" allowed.
std::optional<std::uint32_t> parse_wait_pid(std::string_view text);

// The last component of a path written with "/" or "\" separators.
std::string_view path_file_name(std::string_view path);

struct SetupMode {
  bool uninstall = false;
  bool silent = false;
};

// `program_file_name`: the running program's own file name (empty when unknown).
SetupMode choose_setup_mode(const SetupCommandLine& args, std::string_view program_file_name);

}  // namespace tarvine
