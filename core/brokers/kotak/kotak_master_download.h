#pragma once
// Kotak Neo's scrip master: find the newest dated folder on the CDN (today
// and the seven days before), then read its seven segment files.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "core/base/ist.h"
#include "core/base/result.h"
#include "core/net/http_client.h"
#include "core/runtime/runtime.h"
#include "core/symbols/instrument_record.h"

namespace tarvine {

inline constexpr std::string_view kKotakMasterNotFound =
    "Could not locate Kotak CDN scrip master for last 8 days";
inline constexpr std::string_view kKotakMasterEmpty = "Kotak Scrip Master returned 0 instruments";
inline constexpr std::size_t kKotakMasterReserve = 40'000;

struct KotakMasterDownload {
  std::vector<InstrumentRecord> rows;  // normalised
  bool complete = true;                // every file read and no row limit reached
};

// `client` is a plain one (no proxy: the files are public). `max_rows` 0: no limit.
boost::asio::awaitable<Result<KotakMasterDownload>> download_kotak_scrip_master(
    Runtime& runtime, const HttpClient& client, std::string cdn_base, ist::CivilDate today,
    std::size_t max_rows);

}  // namespace tarvine
