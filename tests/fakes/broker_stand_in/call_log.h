#pragma once
// The stand-in's record of the calls it received: one line per call, UTF-8,
// the method name and then each argument, separated by tabs:
//
//   Import<TAB>0<TAB>C:\...\rt_ticks_batch.csv<TAB>tarvine_rt.format
//   RefreshAll
//
// In a field "%", tab, CR, LF and the other control characters are written
// as %XX (upper-case hex), so a field never splits a line or a column and
// the original text can be recovered. A line is complete on disk before the
// call returns to the caller, so a script that has ended has been recorded.

#include <windows.h>

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace tarvine::fakes {

// One field as it appears in a record line.
std::string encode_call_field(std::string_view utf8);

// The whole line for one call, "\n" included.
std::string call_line(std::string_view name, const std::vector<std::string>& arguments);

class CallLog {
 public:
  explicit CallLog(std::wstring path) : path_(std::move(path)) {}

  // False when the line could not be written whole.
  bool append(std::string_view name, const std::vector<std::string>& arguments);

 private:
  std::mutex lock_;  // calls may arrive on several RPC threads at once
  std::wstring path_;
};

}  // namespace tarvine::fakes
