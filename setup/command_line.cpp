/*
 * Reads the setup program's switches and option values from its argument list. The lookups scan
 * from the front and include the program's own path; choose_setup_mode builds on has_flag and also
 * looks at the program's file name.
 */
#include "setup/command_line.h"

#include <charconv>

#include "core/base/text.h"

namespace tarvine {

bool has_flag(const SetupCommandLine& args, std::string_view flag) {
  for (const auto& a : args) {
    if (iequals_ascii(a, flag)) return true;
  }
  return false;
}

std::optional<std::string> find_option_value(const SetupCommandLine& args, std::string_view option) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (iequals_ascii(arg, option)) {
      if (i + 1 < args.size()) {
        std::string value = trim(args[i + 1]);
        if (!value.empty()) return value;
      }
      // A blank or absent value does not end the search, so a later argument can still supply one.
      continue;
    }
    // The "=" must follow the name directly, so a longer option that merely begins with this name
    // does not match.
    if (arg.size() > option.size() && arg.substr(0, option.size()) == option && arg[option.size()] == '=') {
      std::string value = trim(arg.substr(option.size() + 1));
      if (!value.empty()) return value;
    }
  }
  return std::nullopt;
}

// The digit check refuses signs and blanks, so "+42" gives 42 but "++42" gives none. 4294967296
// passes that check and is then refused by from_chars as out of range.
std::optional<std::uint32_t> parse_wait_pid(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::uint32_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Either separator counts, so "C:\a/b.exe" gives "b.exe"; a path that ends in one gives an empty
// name.
std::string_view path_file_name(std::string_view path) {
  const auto at = path.find_last_of("/\\");
  return at == std::string_view::npos ? path : path.substr(at + 1);
}

SetupMode choose_setup_mode(const SetupCommandLine& args, std::string_view program_file_name) {
  SetupMode mode;
  // run_install copies the setup program to Uninstall.exe, so the file name alone is enough to
  // select the uninstall.
  mode.uninstall = has_flag(args, "--uninstall") || starts_with_ascii_ci(program_file_name, "uninstall");
  mode.silent = has_flag(args, "/s") || has_flag(args, "--silent");
  return mode;
}

}  // namespace tarvine
