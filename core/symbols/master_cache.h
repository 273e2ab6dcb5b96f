#pragma once
// The per-broker masters cache: <data folder>/masters/<broker>.json, written
// whole after each download and read back (and normalised again) on load.

#include <filesystem>
#include <optional>
#include <vector>

#include "core/base/ist.h"
#include "core/base/result.h"
#include "core/config/records.h"
#include "core/symbols/instrument_record.h"

namespace tarvine {

// <data_folder>/masters/<broker name>.json. Creates the masters folder on every
// call; a failure to create it is left for the write to report.
std::filesystem::path master_cache_path(BrokerType broker,
                                        const std::filesystem::path& data_folder);

// Replaces the broker's file with `rows`. The text goes to a temporary file
// beside it first, so a reader never meets a half-written cache.
Status save_master_cache(BrokerType broker, const std::vector<InstrumentRecord>& rows,
                         const std::filesystem::path& data_folder);

// The stored rows, normalised; none when the file is missing or not readable
// in every row.
std::optional<std::vector<InstrumentRecord>> load_master_cache(
    BrokerType broker, const std::filesystem::path& data_folder);

// Whether the file was last written on `today` (an India date).
bool is_master_cache_fresh(BrokerType broker, const ist::CivilDate& today,
                           const std::filesystem::path& data_folder);

}  // namespace tarvine
