#pragma once
// Upstox's public instrument file, with two local copies to fall back on.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "core/base/ist.h"
#include "core/base/result.h"
#include "core/runtime/runtime.h"
#include "core/symbols/instrument_record.h"

namespace tarvine {

inline constexpr std::string_view kUpstoxMasterPath = "/market-quote/instruments/exchange/complete.json.gz";

struct UpstoxMasterSource {
  std::string assets_host = "https://assets.upstox.com";  // + kUpstoxMasterPath
  std::optional<std::string> extra_ca_file;
  int timeout_secs = 120;
  // Normalise the rows inside the parse job, off the io threads.
  bool normalize_rows = false;
  // Tried in order when the download gives no rows; relative to the working folder.
  std::vector<std::filesystem::path> fallback_files = {
      "data/instruments_cache.json", "../Tarvine/zentra-system/data/instruments_cache.json"};
};

// "Upstox Scrip Master parser task failed: {}"
std::string upstox_parser_task_error(std::string_view reason);

// The rows of the download, else of the first fallback file that gives any
// (normalised only when the source says so), else the download's last error or "Failed to download
// Upstox Scrip Master". Parsing runs on the runtime's blocking pool.
boost::asio::awaitable<Result<std::vector<InstrumentRecord>>> download_upstox_scrip_master(
    Runtime& runtime, UpstoxMasterSource source, std::size_t max_rows, ist::CivilDate cutoff);

}  // namespace tarvine
