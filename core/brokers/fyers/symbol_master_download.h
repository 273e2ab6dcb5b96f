#pragma once
// FYERS' public symbol master: the cash-market file, then the derivatives
// file, fetched without credentials.

#include <cstddef>
#include <string_view>
#include <vector>

#include "core/base/result.h"
#include "core/symbols/instrument_record.h"

namespace tarvine {

class HttpClient;

inline constexpr std::string_view kFyersMasterUserAgent = "Tarvine-AmiBroker-Feeder/1.0";

struct FyersMasterRows {
  std::vector<InstrumentRecord> rows;  // normalised, in file order
  // Both files read and no row limit reached: the list is the whole master.
  bool complete = true;
};

// Blocking. GETs "{base}/sym_details/NSE_CM_sym_master.json" (exchange
// "NSE") and "{base}/sym_details/NSE_FO_sym_master.json" ("NFO"). A file
// that fails is passed over; with no rows at all the error is the last
// file's failure, or "FYERS Scrip Master returned 0 instruments".
Result<FyersMasterRows> download_fyers_symbol_master_with(const HttpClient& client,
                                                          std::string_view base,
                                                          std::size_t max_rows);

}  // namespace tarvine
