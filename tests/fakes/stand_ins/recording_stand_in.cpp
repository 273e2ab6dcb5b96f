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

#ifdef _WIN32
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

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

// Texts are UTF-8 here; paths are built from them the same way on every system.
[[maybe_unused]] fs::path path_of(const std::string& utf8) { return fs::path(std::u8string(utf8.begin(), utf8.end())); }

[[maybe_unused]] std::string utf8_of(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

fs::path with_suffix(fs::path path, const std::string& suffix) {
  path += suffix;
  return path;
}

// Makes the file only when no file of that name exists yet.
bool create_new(const fs::path& path) {
#ifdef _WIN32
  const HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  CloseHandle(h);
  return true;
#else
  const int fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0644);
  if (fd < 0) return false;
  ::close(fd);
  return true;
#endif
}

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

int run(const fs::path& self, const std::vector<std::string>& args) {
  std::string joined;
  for (std::size_t i = 0; i < args.size(); ++i) joined += (i ? "|" : "") + args[i];

  // The claim file appears first: it tells a test that the run has begun.
  int run = 0;
  while (!create_new(with_suffix(self, ".run" + std::to_string(run) + ".claim"))) ++run;
  const std::string prefix = ".run" + std::to_string(run);

  std::error_code ec;
  Rule answer;
  const fs::path rules = with_suffix(self, ".rules");
  if (fs::exists(rules, ec)) {
    for (const Rule& r : parse_rules(read_all(rules))) {
      if (r.pattern == "*" || r.pattern == joined) {
        answer = r;
        break;
      }
    }
  }
  if (!answer.wait_for.empty()) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!fs::exists(path_of(answer.wait_for), ec) && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  // Files are copied only now, after any wait: what is recorded is what the
  // real program would have read.
  {
    std::ofstream out(with_suffix(self, prefix + ".args.tmp"), std::ios::binary);
    for (std::size_t i = 0; i < args.size(); ++i) {
      out << args[i] << "\n";
      if (fs::is_regular_file(path_of(args[i]), ec)) {
        std::ofstream copy(with_suffix(self, prefix + ".file" + std::to_string(i + 1)), std::ios::binary);
        copy << read_all(path_of(args[i]));
      }
    }
  }
  fs::rename(with_suffix(self, prefix + ".args.tmp"), with_suffix(self, prefix + ".args"), ec);

  std::fwrite(answer.output.data(), 1, answer.output.size(), stdout);
  return answer.exit_code;
}

}  // namespace

#ifdef _WIN32
// The arguments from the wide command line, split by Windows' own rules: in
// full Unicode, where the narrow ones would pass through the ANSI code page.
int main() {
  _setmode(_fileno(stdout), _O_BINARY);  // the bytes of "out" exactly, no added carriage returns
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (argv == nullptr) return 125;
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.push_back(utf8_of(fs::path(argv[i])));
  LocalFree(argv);
  std::wstring self(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size()));
    if (n == 0) return 125;
    if (n < self.size()) {
      self.resize(n);
      break;
    }
    self.resize(self.size() * 2);
  }
  return run(fs::path(self), args);
}
#else
int main(int argc, char** argv) { return run(path_of(argv[0]), std::vector<std::string>(argv + 1, argv + argc)); }
#endif
