#pragma once
// FYERS' public symbol-master files (one JSON object per file: ticker ->
// instrument record) -> InstrumentRecord rows.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <simdjson.h>

#include "core/base/result.h"
#include "core/symbols/instrument_record.h"

namespace tarvine {

// Appends one row per entry whose value is an object, in the file's order,
// with `exchange` as the row's exchange. Stops once `max_rows` (0: no limit)
// rows are in `rows`, counting those that were there before. Rows are not
// normalised. Never fails.
void parse_fyers_symbol_master(std::string_view exchange, simdjson::dom::object master,
                               std::size_t max_rows, std::vector<InstrumentRecord>& rows);

// The whole body parsed and handed to parse_fyers_symbol_master; fails with
// the JSON reader's text when the body is not JSON, or a text saying what it
// holds when it is not an object. The body's spare capacity serves as the
// parser's padding, so a large body is not copied.
Status parse_fyers_symbol_master_body(std::string_view exchange, std::string& body,
                                      std::size_t max_rows, std::vector<InstrumentRecord>& rows);

}  // namespace tarvine
