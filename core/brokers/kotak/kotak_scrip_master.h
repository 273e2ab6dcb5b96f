#pragma once
// Kotak Neo's scrip-master CSV files: one row -> one InstrumentRecord, and a
// whole file's text -> rows.

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/symbols/instrument_record.h"

namespace tarvine {

struct KotakSegmentFile {
  std::string_view segment;   // "nse_cm"
  std::string_view file;      // under the dated folder
  std::string_view exchange;  // label handed to the row reader
};

// The seven files in reading order (nse_cm first: it is also the probe).
std::span<const KotakSegmentFile> kotak_segment_files();

// One data row of a segment file; `headers` are the file's trimmed header
// names. Nothing for a row without "pSymbol" (or a file without that column).
std::optional<InstrumentRecord> parse_kotak_scrip_master(std::string_view segment,
                                                         std::string_view exchange,
                                                         std::span<const std::string> headers,
                                                         std::span<const std::string> row);

// Calls `on_row` for every CSV row (RFC 4180 quoting, CR LF or LF line
// ends; a blank line gives no row) until it returns false.
void for_each_csv_row(std::string_view text,
                      const std::function<bool(std::vector<std::string>&)>& on_row);
// Splits CSV text (RFC 4180 quoting, CR LF or LF line ends) into rows of
// fields; a blank line gives no row.
std::vector<std::vector<std::string>> split_csv(std::string_view text);

// Reads one segment file and appends its records to `out`; stops once `out`
// holds `max_rows` rows when that is not 0. False when the limit was reached.
// A file without a header row adds nothing.
bool append_kotak_master_rows(const KotakSegmentFile& file, std::string_view body,
                              std::vector<InstrumentRecord>& out, std::size_t max_rows);

}  // namespace tarvine
