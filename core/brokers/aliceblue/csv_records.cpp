#include "core/brokers/aliceblue/csv_records.h"

namespace tarvine::aliceblue {

std::optional<std::vector<std::string>> CsvRecords::next(bool& broken) {
  broken = false;
  if (at_ >= text_.size()) return std::nullopt;
  std::vector<std::string> fields;
  std::string field;
  bool quoted = false;
  bool at_field_start = true;  // a quote opens a quoted field only here; elsewhere it is text
  while (at_ < text_.size()) {
    const char c = text_[at_++];
    if (quoted) {
      if (c == '"') {
        if (at_ < text_.size() && text_[at_] == '"') {
          field += '"';
          ++at_;
        } else {
          quoted = false;
        }
      } else {
        field += c;
      }
      continue;
    }
    if (c == '"' && at_field_start) {
      quoted = true;
      at_field_start = false;
    } else if (c == ',') {
      fields.push_back(std::move(field));
      field.clear();
      at_field_start = true;
    } else if (c == '\n') {
      break;
    } else if (c == '\r' && at_ < text_.size() && text_[at_] == '\n') {
      // CRLF: the LF ends the record next round.
    } else {
      field += c;
      // Blanks before an opening quote are trimmed away with the field later.
      if (c != ' ' && c != '\t') at_field_start = false;
    }
  }
  broken = quoted;
  fields.push_back(std::move(field));
  return fields;
}

}  // namespace tarvine::aliceblue
