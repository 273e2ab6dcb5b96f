#pragma once
// The masters cache file format: one compact JSON array of instrument records.
// Pure: bytes in, records out (and back); the file handling is master_cache.h.

#include <simdjson.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/result.h"
#include "core/symbols/instrument_record.h"

namespace tarvine {

// The whole file: "[{...},{...}]", keys in field order, a non-finite strike or
// tick size as null.
Result<std::string> encode_master_cache(const std::vector<InstrumentRecord>& rows);

// Reads a cache file fed in pieces of any size, parsing complete rows a few
// megabytes at a time so that the whole text never has to sit in memory.
// Reading is strict: any bad row fails the whole text.
class MasterCacheParser {
 public:
  // `normalize`: run normalize_instrument_record on every row as it is read.
  // `total_bytes`: the expected text size when known, to size the row list once.
  explicit MasterCacheParser(bool normalize, std::size_t total_bytes = 0);

  // False once the text is known to be bad (see error()).
  bool feed(std::string_view bytes);
  // The end of the text; false when it is incomplete or bad.
  bool finish();

  const std::string& error() const { return error_; }
  std::vector<InstrumentRecord> take_rows() { return std::move(rows_); }

 private:
  enum class Phase { before, first, element, after_element, next, after_end, failed };

  bool scan();
  bool flush();
  bool fail(std::string message);

  bool normalize_;
  std::size_t total_bytes_;
  std::string pending_;        // unparsed text, from before the first unflushed row
  std::size_t pos_ = 0;        // next byte of pending_ to scan
  std::size_t region_ = 0;     // start of the first unflushed row
  std::size_t region_end_ = 0; // end of the last complete row
  bool have_region_ = false;
  Phase phase_ = Phase::before;
  std::size_t depth_ = 0;
  bool in_string_ = false;
  bool escape_ = false;
  std::string chunk_;
  simdjson::ondemand::parser parser_;
  std::vector<InstrumentRecord> rows_;
  std::string error_;
};

// The whole text at once (tests and small files).
Result<std::vector<InstrumentRecord>> decode_master_cache(std::string_view text, bool normalize);

}  // namespace tarvine
