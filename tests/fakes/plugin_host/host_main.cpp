// plugin_host: a stand-in for AmiBroker. It loads the data plugin, calls its
// exports on commands read from stdin (one per line) and answers on stdout,
// so one driver can test the Linux library and, under Wine, the Windows DLLs.
// Records are read at the host's own byte offsets, independently of the
// plugin's headers. Started under the feeder's file name it plays the feeder:
// it leaves "feeder_started.txt" beside itself and exits.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/fakes/plugin_host/host_platform.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
// The calling convention is part of each function pointer type below; on 32-bit x86 a mismatch
// with the exports would upset the stack.
#define HOST_CALL __cdecl
#else
#define HOST_CALL
#endif

namespace {

using tarvine::fakes::MessageWindow;
using tarvine::fakes::PluginLibrary;

// One array element as the plugin writes it: 8 bytes of packed time and eight 4-byte floats, 8 +
// 32 = 40. A different size would shift each element after the first.
struct HostQuotation {
  std::uint64_t date_time;
  float close, open, high, low, volume, open_interest, aux1, aux2;
};
static_assert(sizeof(HostQuotation) == 40);

// The pointers follow two 4-byte integers, so the record takes 24 bytes in a 64-bit process and 16
// in a 32-bit one. struct_size carries the size of the build in use.
struct HostNotification {
  std::int32_t struct_size;
  std::int32_t reason;
  const char* database_path;
  void* main_window;
};

using InfoFn = int(HOST_CALL*)(void*);
using VoidFn = int(HOST_CALL*)();
using NotifyFn = int(HOST_CALL*)(HostNotification*);
using ConfigureFn = int(HOST_CALL*)(const char*, void*);
using TimeBaseFn = int(HOST_CALL*)(int);
using StatusFn = int(HOST_CALL*)(void*);
using QuotesFn = int(HOST_CALL*)(const char*, int, int, int, HostQuotation*, void*);

// Record buffers are filled with this byte and made 64 bytes longer than the record. A changed
// byte past the end shows an overrun, and an integer the plugin left unwritten reads as
// -842150451.
constexpr unsigned char kGuard = 0xCD;
constexpr std::size_t kGuardBytes = 64;

// Copying avoids an unaligned or wrongly typed access into the byte buffer; the value is taken in
// the machine's own byte order.
std::int32_t read_i32(const unsigned char* p) {
  std::int32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// A NUL-padded text field: the text, and whether every byte after it is 0.
std::string read_text(const unsigned char* p, std::size_t width, bool& padded) {
  std::size_t n = 0;
  while (n < width && p[n] != 0) ++n;
  // padded is only ever cleared, so a caller can pass one flag through several fields and learn
  // whether all of them were clean. The caller must start it as true.
  for (std::size_t i = n; i < width; ++i) padded = padded && p[i] == 0;
  if (n == width) padded = false;  // no terminator at all
  return std::string(reinterpret_cast<const char*>(p), n);
}

bool guard_intact(const std::vector<unsigned char>& buffer, std::size_t from) {
  for (std::size_t i = from; i < buffer.size(); ++i) {
    if (buffer[i] != kGuard) return false;
  }
  return true;
}

// "%41%42" → "AB": lets the driver pass bytes that are not valid text.
std::string unescape(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Both digits must be present: "%41" becomes "A", while a "%4" at the end of the text stays as
    // it is.
    if (s[i] == '%' && i + 2 < s.size()) {
      out += static_cast<char>(std::strtol(s.substr(i + 1, 2).c_str(), nullptr, 16));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

bool ends_with_ci(const std::string& s, const std::string& tail) {
  if (s.size() < tail.size()) return false;
  for (std::size_t i = 0; i < tail.size(); ++i) {
    const char a = static_cast<char>(std::tolower(static_cast<unsigned char>(s[s.size() - tail.size() + i])));
    const char b = static_cast<char>(std::tolower(static_cast<unsigned char>(tail[i])));
    if (a != b) return false;
  }
  return true;
}

int play_feeder(int argc) {
  const std::string self = tarvine::fakes::own_executable_path();
  const auto slash = self.find_last_of("/\\");
  // Without a separator, slash is npos and slash + 1 wraps to 0, so the marker has no folder and
  // lands in the working directory.
  const std::string marker = self.substr(0, slash + 1) + "feeder_started.txt";
  // The temporary stream is closed at the end of this statement, so the marker is complete before
  // the process exits. The count leaves out the program name.
  std::ofstream(marker) << "args=" << (argc - 1) << "\n";
  return 0;
}

// Keeps the plugin, the window and the quote array alive from one command to the next, so a driver
// can load, fill the array and query in separate lines.
class Host {
 public:
  void reply(const std::string& line) {
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
    // Output to a pipe is normally buffered in blocks; without the flush the driver would wait for
    // an answer still held here.
    std::fflush(stdout);
  }

  template <class F>
  F fn(const char* name) {
    return reinterpret_cast<F>(library_.symbol(name));
  }

  void run_info(bool null) {
    auto f = fn<InfoFn>("GetPluginInfo");
    if (null) return reply("rc " + std::to_string(f(nullptr)));
    // Layout of the 152 bytes: four integers at 0 to 15, name at 16, vendor at 80, and two
    // integers at 144 and 148.
    std::vector<unsigned char> b(152 + kGuardBytes, kGuard);
    const int rc = f(b.data());
    bool padded = true;
    const std::string name = read_text(b.data() + 16, 64, padded);
    const std::string vendor = read_text(b.data() + 80, 64, padded);
    std::ostringstream out;
    // The two checks print as 1 or 0. The texts come last, split by a bar, because they may hold
    // spaces that would upset the fields before them.
    out << "info " << rc << ' ' << read_i32(&b[0]) << ' ' << read_i32(&b[4]) << ' ' << read_i32(&b[8]) << ' '
        << read_i32(&b[12]) << ' ' << read_i32(&b[144]) << ' ' << read_i32(&b[148]) << ' ' << guard_intact(b, 152)
        << ' ' << padded << ' ' << name << '|' << vendor;
    reply(out.str());
  }

  void run_status(bool null) {
    auto f = fn<StatusFn>("GetStatus");
    if (null) return reply("rc " + std::to_string(f(nullptr)));
    // Layout of the 300 bytes: integers at 0, 4 and 8, the long text at 12 (12 + 256 = 268), and
    // the short text at 268 (268 + 32 = 300).
    std::vector<unsigned char> b(300 + kGuardBytes, kGuard);
    const int rc = f(b.data());
    bool padded = true;
    const std::string long_text = read_text(b.data() + 12, 256, padded);
    const std::string short_text = read_text(b.data() + 268, 32, padded);
    char colour[16];
    // Printed as unsigned hex with at least six digits, so 255 becomes 0000FF; bits above the low
    // 24 would show as extra digits.
    std::snprintf(colour, sizeof colour, "%06X", static_cast<unsigned>(read_i32(&b[8])));
    std::ostringstream out;
    out << "status " << rc << ' ' << read_i32(&b[0]) << ' ' << read_i32(&b[4]) << ' ' << colour << ' '
        << guard_intact(b, 300) << ' ' << padded << ' ' << short_text << '|' << long_text;
    reply(out.str());
  }

  void run_notify(std::istringstream& in) {
    std::string what;
    in >> what;
    auto f = fn<NotifyFn>("Notify");
    if (what == "null") return reply("rc " + std::to_string(f(nullptr)));
    int window = 0;
    in >> window;
    // The record lives on this stack frame, so it is valid only during the call. A reason that is
    // not a number becomes 0 through atoi.
    HostNotification n{static_cast<std::int32_t>(sizeof(HostNotification)), std::atoi(what.c_str()),
                       "C:\\AmiBroker\\Data", window ? window_.handle() : nullptr};
    reply("rc " + std::to_string(f(&n)));
  }

  void run_quotes(std::istringstream& in) {
    std::string ticker, flags;
    int periodicity = 0, last_valid = 0, size = 0;
    in >> ticker >> periodicity >> last_valid >> size >> flags;
    // The size tells the plugin how many elements it may fill, so one larger than the array would
    // invite writes past its end.
    if (size > static_cast<int>(array_.size())) return reply("error size above the array");
    const std::string name = unescape(ticker);
    auto f = fn<QuotesFn>("GetQuotesEx");
    // "-" as the ticker and "nullarray" as the flag send null pointers, which lets a driver try
    // those cases. Through c_str a "%00" in the ticker ends the name there.
    const int rc = f(ticker == "-" ? nullptr : name.c_str(), periodicity, last_valid, size,
                     flags == "nullarray" ? nullptr : array_.data(), nullptr);
    reply("quotes " + std::to_string(rc));
    // Prints the whole array whatever the return code says, so the driver can also see elements
    // changed beyond the reported count or after a failure.
    for (std::size_t i = 0; i < array_.size(); ++i) {
      const HostQuotation& q = array_[i];
      char line[256];
      // Nine significant digits are enough to restore a float exactly. The time goes out as 16 hex
      // digits, the form the set command reads back.
      std::snprintf(line, sizeof line, "q %zu %016llX %.9g %.9g %.9g %.9g %.9g %.9g %.9g %.9g", i,
                    static_cast<unsigned long long>(q.date_time), q.close, q.open, q.high, q.low, q.volume,
                    q.open_interest, q.aux1, q.aux2);
      reply(line);
    }
    reply("end");
  }

  // Runs one command line; false comes back only for "quit" and ends the loop in main. The branch
  // order matters, because the check for a loaded plugin must stand before the commands that call
  // exports.
  bool handle(const std::string& line) {
    std::istringstream in(line);
    std::string cmd;
    in >> cmd;
    if (cmd == "quit") return false;
    if (cmd == "ping") {
      reply("pong");
    } else if (cmd == "load") {
      std::string path;
      // Takes the rest of the line rather than one word, so a path may contain spaces.
      std::getline(in >> std::ws, path);
      reply(library_.load(path) ? "ok" : "error cannot load " + path);
    } else if (cmd == "unload") {
      library_.unload();
      reply("ok");
    } else if (!library_.loaded() && cmd != "array" && cmd != "set" && cmd != "messages" &&
               cmd != "sleep" && cmd != "register_install" && cmd != "local_app_data" && cmd != "unregister_install") {
      // Commands that need no plugin are exempt from this check. An unknown command also ends here
      // while nothing is loaded, and gets the other error only afterwards.
      reply("error no plugin loaded");
    } else if (cmd == "info") {
      run_info(false);
    } else if (cmd == "info_null") {
      run_info(true);
    } else if (cmd == "status") {
      run_status(false);
    } else if (cmd == "status_null") {
      run_status(true);
    } else if (cmd == "notify") {
      run_notify(in);
    } else if (cmd == "init") {
      reply("rc " + std::to_string(fn<VoidFn>("Init")()));
    } else if (cmd == "release") {
      reply("rc " + std::to_string(fn<VoidFn>("Release")()));
    } else if (cmd == "configure") {
      reply("rc " + std::to_string(fn<ConfigureFn>("Configure")("C:\\AmiBroker\\Data", nullptr)));
    } else if (cmd == "timebase") {
      int base = 0;
      in >> base;
      reply("rc " + std::to_string(fn<TimeBaseFn>("SetTimeBase")(base)));
    } else if (cmd == "array") {
      std::size_t n = 0;
      in >> n;
      // Sets the length and zeroes every element, discarding what earlier set or quotes commands
      // left.
      array_.assign(n, HostQuotation{});
      reply("ok");
    } else if (cmd == "set") {
      std::size_t i = 0;
      std::string packed;
      HostQuotation q{};
      in >> i >> packed >> q.close >> q.open >> q.high >> q.low >> q.volume >> q.open_interest;
      q.date_time = std::strtoull(packed.c_str(), nullptr, 16);
      // An index outside the array changes nothing and is reported. The two aux fields are not
      // read from the command and stay 0.
      if (i < array_.size()) array_[i] = q;
      reply(i < array_.size() ? "ok" : "error index");
    } else if (cmd == "quotes") {
      run_quotes(in);
    } else if (cmd == "messages") {
      reply("messages " + std::to_string(window_.updates()) + " " + std::to_string(window_.others()));
    } else if (cmd == "register_install") {
      std::string dir;
      std::getline(in >> std::ws, dir);
      reply(tarvine::fakes::register_install_dir(dir) ? "ok" : "unsupported");
    } else if (cmd == "local_app_data") {
      const std::string folder = tarvine::fakes::local_app_data();
      reply(folder.empty() ? "unsupported" : "folder " + folder);
    } else if (cmd == "unregister_install") {
      reply(tarvine::fakes::unregister_install_dir() ? "ok" : "unsupported");
    } else if (cmd == "sleep") {
      int ms = 0;
      in >> ms;
      tarvine::fakes::sleep_ms(ms);
      reply("ok");
    } else {
      reply("error unknown command " + cmd);
    }
    return true;
  }

  // The exports are checked once at load time, as AmiBroker does.
  bool exports_complete() {
    for (const char* name : {"GetPluginInfo", "Init", "Release", "Notify", "Configure", "SetTimeBase", "GetStatus",
                             "GetQuotesEx"}) {
      if (library_.symbol(name) == nullptr) return false;
    }
    return true;
  }

  PluginLibrary& library() { return library_; }

 private:
  // Members are destroyed in reverse order, so the library object goes last, after the window
  // whose handle notify may have passed to the plugin.
  PluginLibrary library_;
  MessageWindow window_;
  std::vector<HostQuotation> array_;
};

}  // namespace

int main(int argc, char** argv) {
  const std::string self = tarvine::fakes::own_executable_path();
  // The separator in front makes the whole file name match; a program whose name merely ends the
  // same way still runs as the host.
  if (ends_with_ci(self, "/" + tarvine::fakes::feeder_file_name()) ||
      ends_with_ci(self, "\\" + tarvine::fakes::feeder_file_name())) {
    return play_feeder(argc);
  }
#if defined(_WIN32)
  // Keeps Windows from turning each "\n" into "\r\n", so the driver reads the same bytes on both
  // platforms.
  _setmode(_fileno(stdout), _O_BINARY);
#endif
  Host host;
  if (argc > 1) {
    // A plugin named on the command line must load and have every export before "ready" is sent;
    // otherwise the driver gets one error line and exit code 2.
    if (!host.library().load(argv[1]) || !host.exports_complete()) {
      host.reply(std::string("error cannot load ") + argv[1]);
      return 2;
    }
  }
  host.reply("ready");
  std::string line;
  while (std::getline(std::cin, line)) {
    // getline removes only the "\n", so a carriage return from a driver with Windows line ends
    // would stick to the last argument. End of input stops the host just as "quit" does.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!host.handle(line)) break;
  }
  return 0;
}
