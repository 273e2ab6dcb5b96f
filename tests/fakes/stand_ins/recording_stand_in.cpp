// A stand-in for a system program (cscript.exe, reg.exe) that tests copy
// under the real program's name. Each run records what it was given and
// answers from a rules file next to it:
//
//   <self>.runN.claim   made first: the run has begun
//   <self>.runN.args    the arguments, one per line (appears once the run's
//                       files below are recorded, so it can be waited for)
//   <self>.runN.fileI   a copy of argument I when it names a file (the
//                       script as the program saw it)
//   <self>.rules        entries, the first that matches answers:
//                         @@ <arg1>|<arg2>|...   (or "@@ *" for any run)
//                         exit <code>
//                         wait <path>            (optional: block until it exists)
//                         out                    (the lines after it are printed)
//
// No rules file or no matching entry: exit 0, print nothing.

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

struct Rule {
  std::string pattern;
  int exit_code = 0;
  std::string wait_for;
  std::string output;
};

std::vector<Rule> parse_rules(const std::string& text) {
  std::vector<Rule> rules;
  std::istringstream in(text);
  std::string line;
  bool in_output = false;
  while (std::getline(in, line)) {
    if (line.rfind("@@ ", 0) == 0) {
      rules.push_back({line.substr(3), 0, {}, {}});
      in_output = false;
      continue;
    }
    if (rules.empty()) continue;
    Rule& r = rules.back();
    if (in_output) {
      r.output += line + "\n";
    } else if (line.rfind("exit ", 0) == 0) {
      r.exit_code = std::stoi(line.substr(5));
    } else if (line.rfind("wait ", 0) == 0) {
      r.wait_for = line.substr(5);
    } else if (line == "out") {
      in_output = true;
    }
  }
  return rules;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string self = argv[0];
  const std::vector<std::string> args(argv + 1, argv + argc);
  std::string joined;
  for (std::size_t i = 0; i < args.size(); ++i) joined += (i ? "|" : "") + args[i];

  // The claim file appears first: it tells a test that the run has begun.
  int run = 0;
  for (;; ++run) {
    const std::string claim = self + ".run" + std::to_string(run) + ".claim";
    const int fd = ::open(claim.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0644);
    if (fd >= 0) {
      ::close(fd);
      break;
    }
  }
  const std::string prefix = self + ".run" + std::to_string(run);

  std::error_code ec;
  Rule answer;
  if (fs::exists(self + ".rules", ec)) {
    for (const Rule& r : parse_rules(read_all(self + ".rules"))) {
      if (r.pattern == "*" || r.pattern == joined) {
        answer = r;
        break;
      }
    }
  }
  if (!answer.wait_for.empty()) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!fs::exists(answer.wait_for, ec) && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  // Files are copied only now, after any wait: what is recorded is what the
  // real program would have read.
  {
    std::ofstream out(prefix + ".args.tmp", std::ios::binary);
    for (std::size_t i = 0; i < args.size(); ++i) {
      out << args[i] << "\n";
      if (fs::is_regular_file(args[i], ec)) {
        std::ofstream copy(prefix + ".file" + std::to_string(i + 1), std::ios::binary);
        copy << read_all(args[i]);
      }
    }
  }
  fs::rename(prefix + ".args.tmp", prefix + ".args", ec);

  std::fwrite(answer.output.data(), 1, answer.output.size(), stdout);
  return answer.exit_code;
}
