#pragma once
// Streaming CSV reader (RFC 4180 quoting, lenient like common readers): bytes
// go in chunk by chunk, complete records come out through a callback, so a
// large file never exists as a list of lines. Records end at "\n", "\r\n" or
// "\r"; empty lines are skipped; a UTF-8 byte-order mark at the very start is
// dropped; a quote inside an unquoted field is kept as a character; text after
// a closing quote is appended to the field; an open quote at the end of the
// input ends the field there.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarvine {

class DhanCsvRecord {
 public:
  std::size_t size() const { return ends_.size(); }
  // Field `i`, or an empty text beyond the end of the record.
  std::string_view field(std::size_t i) const {
    if (i >= ends_.size()) return {};
    const std::size_t begin = i == 0 ? 0 : ends_[i - 1];
    return std::string_view(bytes_).substr(begin, ends_[i] - begin);
  }
  // All fields' bytes, concatenated.
  std::string_view bytes() const { return bytes_; }
  // 1-based line where the record starts.
  std::uint64_t line() const { return line_; }

 private:
  friend class DhanCsvReader;
  std::string bytes_;
  std::vector<std::size_t> ends_;
  std::uint64_t line_ = 1;
};

class DhanCsvReader {
 public:
  // `on_record(const DhanCsvRecord&)` returns false to stop reading; after that
  // feed() and finish() do nothing more.
  template <class OnRecord>
  void feed(std::string_view chunk, OnRecord&& on_record);
  template <class OnRecord>
  void finish(OnRecord&& on_record);
  bool stopped() const { return stopped_; }

 private:
  enum class State { StartField, Unquoted, Quoted, QuoteInQuoted };

  void end_field() { record_.ends_.push_back(record_.bytes_.size()); }
  template <class OnRecord>
  void end_record(OnRecord& on_record);

  DhanCsvRecord record_;
  State state_ = State::StartField;
  bool record_open_ = false;   // any byte of the current record seen
  bool quoted_any_ = false;    // the current record had a quoted field
  bool after_cr_ = false;      // last byte was "\r": a following "\n" belongs to it
  std::size_t bom_seen_ = 0;   // bytes of the leading BOM matched so far
  bool bom_done_ = false;
  std::uint64_t line_ = 1;
  bool stopped_ = false;
};

template <class OnRecord>
void DhanCsvReader::end_record(OnRecord& on_record) {
  end_field();
  const bool empty_line = !quoted_any_ && record_.ends_.size() == 1 && record_.bytes_.empty();
  if (!empty_line && !on_record(static_cast<const DhanCsvRecord&>(record_))) stopped_ = true;
  record_.bytes_.clear();
  record_.ends_.clear();
  record_open_ = false;
  quoted_any_ = false;
  state_ = State::StartField;
}

template <class OnRecord>
void DhanCsvReader::feed(std::string_view chunk, OnRecord&& on_record) {
  std::size_t i = 0;
  const std::size_t n = chunk.size();
  if (!bom_done_) {
    static constexpr unsigned char kBom[3] = {0xEF, 0xBB, 0xBF};
    while (i < n && bom_seen_ < 3 && static_cast<unsigned char>(chunk[i]) == kBom[bom_seen_]) {
      ++bom_seen_;
      ++i;
    }
    if (bom_seen_ == 3) {
      bom_done_ = true;
    } else if (i < n) {
      // Not a BOM after all: the bytes matched so far are data.
      bom_done_ = true;
      const std::string partial(reinterpret_cast<const char*>(kBom), bom_seen_);
      bom_seen_ = 0;
      if (!partial.empty()) feed(partial, on_record);
    } else {
      return;  // the chunk ended inside what may still be a BOM
    }
  }

  while (i < n && !stopped_) {
    const char c = chunk[i];
    if (after_cr_) {
      after_cr_ = false;
      if (c == '\n') {
        ++i;
        continue;
      }
    }
    switch (state_) {
      case State::StartField:
        if (!record_open_) {
          record_open_ = true;
          record_.line_ = line_;
        }
        if (c == '"') {
          state_ = State::Quoted;
          quoted_any_ = true;
          ++i;
          continue;
        }
        state_ = State::Unquoted;
        [[fallthrough]];
      case State::Unquoted: {
        // Bulk-copy the run up to the next special byte.
        std::size_t j = i;
        while (j < n && chunk[j] != ',' && chunk[j] != '\n' && chunk[j] != '\r') ++j;
        record_.bytes_.append(chunk.data() + i, j - i);
        i = j;
        if (i == n) break;
        const char d = chunk[i++];
        if (d == ',') {
          end_field();
          state_ = State::StartField;
        } else {
          after_cr_ = d == '\r';
          ++line_;
          end_record(on_record);
        }
        break;
      }
      case State::Quoted: {
        std::size_t j = i;
        while (j < n && chunk[j] != '"') {
          if (chunk[j] == '\n') ++line_;
          ++j;
        }
        record_.bytes_.append(chunk.data() + i, j - i);
        i = j;
        if (i == n) break;
        ++i;
        state_ = State::QuoteInQuoted;
        break;
      }
      case State::QuoteInQuoted:
        if (c == '"') {  // doubled quote: one literal quote
          record_.bytes_.push_back('"');
          state_ = State::Quoted;
          ++i;
        } else {
          state_ = State::Unquoted;  // closing quote; anything up to the separator joins the field
        }
        break;
    }
  }
}

template <class OnRecord>
void DhanCsvReader::finish(OnRecord&& on_record) {
  if (!bom_done_ && bom_seen_ > 0 && bom_seen_ < 3) {
    bom_done_ = true;
    const std::string partial("\xEF\xBB\xBF", bom_seen_);
    bom_seen_ = 0;
    feed(partial, on_record);
  }
  if (stopped_ || !record_open_) return;
  end_record(on_record);
}

}  // namespace tarvine
