#pragma once
// Plays "AmiBroker is open" in a Windows test: starts the Broker.exe
// stand-in with its call log, ready and stop files in a folder of the
// test's, waits until its object can be reached and stops it cleanly (out
// of the running-object table, clients disconnected) when done.

#include <windows.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/base/result.h"

namespace tarvine::fakes {

// The lines of a call log without their "\n" (see call_log.h); none when
// the file does not exist, i.e. nothing was called.
std::vector<std::string> read_call_log(const std::filesystem::path& file);

class RunningBrokerStandIn {
 public:
  // `folder` is created when missing; the stand-in's files there are
  // removed first. `options` go on its command line after the file options
  // (e.g. "--refuse-import"). Fails when it cannot start, ends early or
  // is not ready within a minute.
  static Result<RunningBrokerStandIn> start(const std::filesystem::path& broker_exe,
                                            const std::filesystem::path& folder,
                                            const std::vector<std::string>& options);

  RunningBrokerStandIn(RunningBrokerStandIn&&) noexcept = default;
  RunningBrokerStandIn& operator=(RunningBrokerStandIn&&) noexcept = default;
  ~RunningBrokerStandIn();  // stops it when still running

  const std::filesystem::path& record_file() const { return record_; }
  std::vector<std::string> recorded_calls() const { return read_call_log(record_); }

  // Asks it to end and waits (a minute at most, then it is killed and this
  // fails). Its exit status: 0 after a clean end.
  Result<int> stop();

 private:
  struct HandleCloser {
    void operator()(HANDLE h) const {
      if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
  };
  RunningBrokerStandIn() = default;

  std::unique_ptr<void, HandleCloser> process_;
  std::filesystem::path record_;
  std::filesystem::path stop_file_;
};

}  // namespace tarvine::fakes
