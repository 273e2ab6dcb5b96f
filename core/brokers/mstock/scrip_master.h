#pragma once
// mStock's scrip master (a JSON array of objects) -> instrument rows.

#include <cstddef>
#include <string>
#include <vector>

#include <simdjson.h>

#include "core/base/result.h"
#include "core/symbols/instrument_record.h"

namespace tarvine {

// An array gives one row per object holding a text "token" (up to `max_rows`
// when that is not 0) and fails with "mStock Scrip Master returned 0
// instruments" when none does; an object is an error reply ("mStock Scrip
// Master error: {}"); any other value fails with "Unexpected mStock Scrip
// Master response format". Rows are not normalised.
Result<std::vector<InstrumentRecord>> parse_mstock_scrip_master(simdjson::dom::element reply,
                                                                std::size_t max_rows);

// The whole reply body parsed and handed to parse_mstock_scrip_master; a body
// that is not JSON fails with the JSON reader's text. The body's spare
// capacity serves as the parser's padding, so a large body is not copied.
Result<std::vector<InstrumentRecord>> parse_mstock_scrip_master_body(std::string& body,
                                                                     std::size_t max_rows);

}  // namespace tarvine
