#pragma once
// AliceBlue's V2 contract-master CSV files (one per segment) as instrument rows.

#include <array>
#include <cstddef>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/symbols/instrument_record.h"

namespace tarvine {

// Download order of the segment files "{base}/{segment}.csv".
inline constexpr std::array<std::string_view, 8> kAliceBlueContractSegments = {
    "INDICES", "NSE", "NFO", "BSE", "BFO", "MCX", "CDS", "BCD"};

// Appends one row per usable record whose "EXCH:TOKEN" key is not in `seen`
// yet (and adds the key). `max_rows` 0: no limit; otherwise stops as soon as
// `rows` holds at least that many. Never fails: unreadable records are skipped.
void parse_aliceblue_contracts(std::string_view segment, std::string_view csv_text,
                               std::vector<InstrumentRecord>& rows, std::set<std::string>& seen,
                               std::size_t max_rows);

}  // namespace tarvine
