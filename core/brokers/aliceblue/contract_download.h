#pragma once
// AliceBlue's public contract masters: eight segment files, fetched without
// credentials; one seen set drops instruments repeated in later files.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "core/base/result.h"
#include "core/runtime/runtime.h"
#include "core/symbols/instrument_record.h"

namespace tarvine {

class HttpClient;

inline constexpr int kAliceBlueContractTimeoutSecs = 60;
inline constexpr std::string_view kAliceBlueContractUserAgent =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) Tarvine-AmiBroker-Feeder/1.0";

struct AliceBlueContracts {
  std::vector<InstrumentRecord> rows;  // not normalised yet
  // No row limit cut the list short (skipped segment files do not count:
  // the list is still today's master).
  bool complete = true;
};

// Blocking: GET "{base}/{segment}.csv" for each segment in order; a failed,
// non-2xx or near-empty (30 bytes or fewer, trimmed) file is skipped
// silently. No row at all fails with
// "Failed to download AliceBlue V2 contract masters from {base}".
Result<AliceBlueContracts> download_aliceblue_contracts_with(const HttpClient& client,
                                                             std::string_view base,
                                                             std::size_t max_rows);

// The same with its own 60-second client (AliceBlue's user agent, no proxy)
// on the runtime's blocking pool.
boost::asio::awaitable<Result<AliceBlueContracts>> download_aliceblue_contracts(
    Runtime& runtime, std::string base, std::size_t max_rows,
    std::optional<std::string> extra_ca_file = {});

}  // namespace tarvine
