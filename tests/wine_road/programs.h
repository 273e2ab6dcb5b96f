#pragma once
// Starting programs from the test: Wine programs above all, run to their end
// with their output, or left running until the test drops them.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tarvine::road {

struct Finished {
  int exit_code = -1;  // -1: killed, or did not start
  bool timed_out = false;
  std::string out;
  std::string err;
};

// Runs `argv` (the first word looked up on PATH) to its end, at most `limit`.
Finished run_program(const std::vector<std::string>& argv, std::chrono::seconds limit);

// A program running beside the test, its output appended to `log`; killed
// when dropped.
class Running {
 public:
  Running(const std::vector<std::string>& argv, const std::filesystem::path& log);
  ~Running();
  Running(const Running&) = delete;
  Running& operator=(const Running&) = delete;

  pid_t pid() const { return pid_; }
  bool alive();

 private:
  pid_t pid_ = -1;
  bool reaped_ = false;
};

// Z:\... : a Linux path as Wine programs see it.
std::string windows_path(const std::filesystem::path& path);
// The Linux path of a Windows path ("C:\users\...") in the Wine prefix.
std::filesystem::path prefix_path(const std::filesystem::path& prefix, std::string_view windows);

}  // namespace tarvine::road
