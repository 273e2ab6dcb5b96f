#pragma once
// Kite's instruments dump (CSV with a header row) -> InstrumentRecord rows of
// broker type zerodha, before the shared normaliser runs.

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/symbols/instrument_record.h"

namespace tarvine {

// Header name (trimmed, ASCII lower-cased) -> column; a later column of the
// same name replaces an earlier one.
using KiteCsvHeader = std::unordered_map<std::string, std::size_t>;
using KiteCsvRecord = std::vector<std::string>;

// The record's field in the named column, trimmed; empty when the header has
// no such column or the record is too short.
std::string kite_csv_field(const KiteCsvHeader& header, const KiteCsvRecord& record,
                           std::string_view column);

// Rows in file order; a repeated "EXCHANGE:token" keeps its first row.
// `max_rows` 0: no limit. Never fails: unusable input gives fewer rows.
std::vector<InstrumentRecord> parse_kite_instruments_csv(std::string_view csv,
                                                         std::size_t max_rows);

}  // namespace tarvine
