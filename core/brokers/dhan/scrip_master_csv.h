#pragma once
// DhanHQ's scrip-master CSV -> InstrumentRecord rows (not yet normalised).
// Streams: the file is fed chunk by chunk and never held as a list of lines.

#include <cstddef>
#include <istream>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/result.h"
#include "core/brokers/dhan/csv_reader.h"
#include "core/symbols/instrument_record.h"

namespace tarvine {

class DhanScripMasterParser {
 public:
  // max_rows 0 = no limit.
  explicit DhanScripMasterParser(std::size_t max_rows = 0);

  void feed(std::string_view chunk);
  // True once max_rows rows are held or the header failed: more input is ignored.
  bool done() const { return reader_.stopped(); }
  // The rows in file order, the header's read error, or the empty-master error.
  Result<std::vector<InstrumentRecord>> finish();

 private:
  bool on_record(const DhanCsvRecord& record);
  bool on_header(const DhanCsvRecord& record);
  void on_row(const DhanCsvRecord& record);

  DhanCsvReader reader_;
  std::size_t max_rows_;
  bool have_header_ = false;
  std::string header_error_;
  // Column indices; npos when the header lacks the column.
  std::size_t col_security_id_, col_exchange_, col_segment_, col_option_type_,
      col_trading_symbol_, col_custom_symbol_, col_name_, col_lot_, col_tick_, col_expiry_,
      col_strike_;
  std::vector<InstrumentRecord> rows_;
};

Result<std::vector<InstrumentRecord>> parse_dhan_scrip_master_csv(std::string_view text,
                                                                  std::size_t max_rows);
// Reads the stream in 64 KiB chunks.
Result<std::vector<InstrumentRecord>> parse_dhan_scrip_master_csv(std::istream& in,
                                                                  std::size_t max_rows);

}  // namespace tarvine
