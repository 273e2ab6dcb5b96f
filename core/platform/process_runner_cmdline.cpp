#include "core/platform/process_runner.h"

namespace tarvine {

std::string windows_quote_argument(std::string_view argument) {
  if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string_view::npos) {
    return std::string(argument);
  }
  std::string out = "\"";
  std::size_t backslashes = 0;
  for (const char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      // Backslashes before a quote are escapes: double them, then escape the quote.
      out.append(backslashes * 2 + 1, '\\');
    } else {
      out.append(backslashes, '\\');
    }
    backslashes = 0;
    out.push_back(c);
  }
  // Backslashes before the closing quote would escape it.
  out.append(backslashes * 2, '\\');
  out.push_back('"');
  return out;
}

std::string windows_command_line(std::string_view program, const std::vector<std::string>& arguments) {
  // The program name is split by simpler rules (no escapes): quote it whole.
  std::string line = "\"";
  line.append(program);
  line.push_back('"');
  for (const auto& argument : arguments) {
    line.push_back(' ');
    line += windows_quote_argument(argument);
  }
  return line;
}

}  // namespace tarvine
