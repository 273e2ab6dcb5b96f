/*
 * Turns a call into one escaped, tab-separated line and appends it to the record file. The line is
 * built before the lock is taken, and the lock then covers opening, writing, flushing and closing,
 * so lines from several threads of one log never mix.
 */
#include "tests/fakes/broker_stand_in/call_log.h"

namespace tarvine::fakes {

std::string encode_call_field(std::string_view utf8) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(utf8.size());
  for (const char c : utf8) {
    const auto byte = static_cast<unsigned char>(c);
    // Bytes from 0x80 up pass unchanged, which keeps UTF-8 text readable. A tab becomes %09 and
    // "%" itself %25, without which the escapes could not be told from real text.
    if (byte < 0x20 || byte == 0x7F || c == '%') {
      out.push_back('%');
      out.push_back(kHex[byte >> 4]);
      out.push_back(kHex[byte & 0xF]);
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::string call_line(std::string_view name, const std::vector<std::string>& arguments) {
  std::string line = encode_call_field(name);
  for (const auto& argument : arguments) {
    line.push_back('\t');
    line += encode_call_field(argument);
  }
  line.push_back('\n');
  return line;
}

bool CallLog::append(std::string_view name, const std::vector<std::string>& arguments) {
  const std::string line = call_line(name, arguments);
  std::lock_guard guard(lock_);
  // Opened per call and shared for reading, so a test can read the record
  // while the stand-in still runs.
  HANDLE file = CreateFileW(path_.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  // A short write counts as failure even when WriteFile reports success.
  const bool ok = WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr) &&
                  written == line.size() && FlushFileBuffers(file);
  CloseHandle(file);
  return ok;
}

}  // namespace tarvine::fakes
