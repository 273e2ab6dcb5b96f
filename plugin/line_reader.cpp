/*
 * Moves buffered bytes into partial_ until a newline is found, and reads the socket only once the
 * buffer is used up. Bytes after a newline stay buffered for the next call.
 */
#include "plugin/line_reader.h"

#include <algorithm>

namespace tarvine::plugin {

LineStatus LineReader::read_line(std::string& out, int timeout_ms) {
  for (;;) {
    if (begin_ < end_) {
      const char* first = buffer_.data() + begin_;
      const char* last = buffer_.data() + end_;
      const char* newline = std::find(first, last, '\n');
      const char* take_end = newline == last ? last : newline + 1;
      partial_.append(first, take_end);
      begin_ += static_cast<std::size_t>(take_end - first);
      // The newline counts towards the limit: 65536 bytes including it still pass.
      if (partial_.size() > kMaxLine) return LineStatus::failed;
      if (newline != last) {
        out = std::move(partial_);
        partial_.clear();
        return LineStatus::line;
      }
    }
    // Reached with the buffer drained: an unended tail is returned once as a line, and the next
    // call reports end_of_stream.
    if (ended_) {
      if (partial_.empty()) return LineStatus::end_of_stream;
      out = std::move(partial_);
      partial_.clear();
      return LineStatus::line;
    }
    std::size_t got = 0;
    switch (socket_.read_some(buffer_.data(), buffer_.size(), timeout_ms, got)) {
      case ReadStatus::data:
        begin_ = 0;
        end_ = got;
        break;
      case ReadStatus::end_of_stream:
        ended_ = true;
        break;
      case ReadStatus::timed_out:
        return LineStatus::timed_out;
      case ReadStatus::failed:
        return LineStatus::failed;
    }
  }
}

}  // namespace tarvine::plugin
