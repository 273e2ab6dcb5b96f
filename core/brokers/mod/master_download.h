#pragma once
// The instrument-master download of each broker, and the load-or-download
// that the live feed and the backfill start with.

#include <cstddef>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "core/base/result.h"
#include "core/brokers/mod/dispatch_settings.h"
#include "core/config/records.h"
#include "core/runtime/runtime.h"
#include "core/symbols/instrument_record.h"

namespace tarvine {

// Fetches the broker's whole master, normalises every row and, when the
// download was complete and `max_rows` is 0, writes it as today's cache (a
// failed write is dropped). A failed download leaves the cache as it was.
boost::asio::awaitable<Result<std::vector<InstrumentRecord>>> download_scrip_master(
    Runtime& runtime, DispatchSettings settings, BrokerCredentials credentials,
    std::size_t max_rows);

// Today's cache (India date) when it holds a usable list, else a download.
boost::asio::awaitable<Result<std::vector<InstrumentRecord>>> load_or_download_instruments(
    Runtime& runtime, DispatchSettings settings, BrokerCredentials credentials);

// DhanHQ's CSV text -> normalised rows: what the download does with the body.
Result<std::vector<InstrumentRecord>> dhan_master_rows(std::string_view csv, std::size_t max_rows);

// The error of a broker whose master reader is not part of this build.
std::string master_unsupported_error(BrokerType broker);

}  // namespace tarvine
