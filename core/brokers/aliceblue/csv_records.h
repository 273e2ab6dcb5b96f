#pragma once
// A small CSV reader for the contract files: quoted fields with "" escapes,
// LF or CRLF line ends, records of any length.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvine::aliceblue {

class CsvRecords {
 public:
  explicit CsvRecords(std::string_view text) : text_(text) {}
  // The next record's fields, or nothing at the end of the text. A record
  // with an unterminated quote runs to the end of the text and is reported
  // through `broken`.
  std::optional<std::vector<std::string>> next(bool& broken);

 private:
  std::string_view text_;
  std::size_t at_ = 0;
};

}  // namespace tarvine::aliceblue
