#pragma once
// Runs one of our node scripts that decode frames with a broker's own client
// library (installed here by scripts/bootstrap) and hands back its output
// lines. Conformance tests must not pass without the oracle: a missing node
// or node_modules folder is an error the caller reports as a failure.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace tarvine::test {

struct ClientRun {
  std::vector<std::string> lines;
  std::string error;  // empty when the script ran and wrote its output
};

// Single-quoted for /bin/sh; every path here is ours, the quoting keeps
// spaces and quotes in folder names harmless.
inline std::string shell_quote(std::string_view s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

inline std::string hex_line(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  if (bytes.empty()) return "-";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 0xF];
  }
  return out;
}

// `node` and `node_modules` come from the build (find_program, the source
// tree); `script` takes: NODE_MODULES decode INPUT OUTPUT.
inline ClientRun run_client_script(const std::string& node, const std::string& node_modules,
                                   const std::string& script, const std::string& name,
                                   const std::vector<std::string>& input_lines) {
  namespace fs = std::filesystem;
  ClientRun run;
  if (node.empty() || node.ends_with("NOTFOUND") || !fs::exists(node)) {
    run.error = "node was not found (looked for /usr/bin/node); install it with scripts/bootstrap";
    return run;
  }
  if (!fs::is_directory(node_modules)) {
    run.error = "the brokers' client libraries are missing (" + node_modules +
                "); install them with scripts/bootstrap";
    return run;
  }
  const fs::path dir = fs::temp_directory_path() /
                       ("tarvine-" + name + "-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path in = dir / "frames.txt";
  const fs::path out = dir / "decoded.txt";
  const fs::path err = dir / "stderr.txt";
  {
    std::ofstream file(in, std::ios::binary);
    for (const auto& line : input_lines) file << line << '\n';
  }
  const std::string command = shell_quote(node) + " " + shell_quote(script) + " " +
                              shell_quote(node_modules) + " decode " + shell_quote(in.string()) +
                              " " + shell_quote(out.string()) + " 2>" + shell_quote(err.string());
  const int status = std::system(command.c_str());
  if (status != 0) {
    std::ifstream e(err);
    std::stringstream text;
    text << e.rdbuf();
    run.error = "the client script failed (status " + std::to_string(status) + "): " + text.str();
  } else {
    std::ifstream file(out);
    for (std::string line; std::getline(file, line);) run.lines.push_back(line);
  }
  std::error_code ignored;
  fs::remove_all(dir, ignored);
  return run;
}

}  // namespace tarvine::test
