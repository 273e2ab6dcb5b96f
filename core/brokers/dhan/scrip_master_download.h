#pragma once
// DhanHQ's public scrip master: one CSV file, fetched without credentials.

#include <cstddef>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "core/base/result.h"
#include "core/brokers/dhan/endpoints.h"
#include "core/runtime/runtime.h"
#include "core/symbols/instrument_record.h"

namespace tarvine {

class HttpClient;

// Blocking GET of "{base}/api-data/api-scrip-master.csv", then the CSV parser.
// Rows are not normalised yet.
Result<std::vector<InstrumentRecord>> download_dhan_scrip_master_with(const HttpClient& client,
                                                                      const std::string& base,
                                                                      std::size_t max_rows);

// The same with its own 90-second client without a proxy, on the blocking pool.
boost::asio::awaitable<Result<std::vector<InstrumentRecord>>> download_dhan_scrip_master(
    Runtime& runtime, DhanEndpoints endpoints, std::size_t max_rows);

}  // namespace tarvine
