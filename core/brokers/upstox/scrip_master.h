#pragma once
// Upstox's instrument master: one JSON array of instrument entries (objects,
// or arrays of the nine fields in order), gzip-compressed when downloaded.
// Rows without a key or expired before the cut-off date are dropped; index
// rows come first, then equities, then the rest, and five major indices are
// always present. Synchronous and stateless: meant for a blocking worker.

#include <cstddef>
#include <cstdint>
#include <istream>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/base/ist.h"
#include "core/base/result.h"
#include "core/symbols/instrument_record.h"

namespace tarvine {

// A field that takes any JSON value: the kinds used are kept, everything
// else (null, booleans, arrays, objects, absence) is monostate.
using UpstoxRawValue = std::variant<std::monostate, std::string, std::int64_t, std::uint64_t, double>;

struct RawUpstoxInstrument {
  std::optional<std::string> instrument_key;
  UpstoxRawValue expiry;
  std::optional<std::string> trading_symbol;
  std::optional<std::string> name;
  std::optional<std::string> segment;
  std::optional<std::string> instrument_type;
  UpstoxRawValue lot_size;
  UpstoxRawValue tick_size;
  UpstoxRawValue strike_price;
  bool operator==(const RawUpstoxInstrument&) const = default;
};

// One entry as a row of broker upstox (not yet normalised), or nothing when
// it has no key, an unreadable expiry, or expired before `cutoff`.
std::optional<InstrumentRecord> upstox_row_to_instrument(RawUpstoxInstrument entry,
                                                         const ist::CivilDate& cutoff);

// NIFTY, BANKNIFTY, FINNIFTY, INDIA VIX and SENSEX.
std::vector<InstrumentRecord> upstox_index_table();

// Index rows, then equities, then the rest, the fixed indices the master
// lacks appended to its index rows; cut to `max_rows` when that is not 0.
// Fails with "Upstox Scrip Master contained 0 active instruments".
Result<std::vector<InstrumentRecord>> assemble_upstox_master(std::vector<RawUpstoxInstrument> entries,
                                                             std::size_t max_rows,
                                                             const ist::CivilDate& cutoff);

// The whole document's entries, or the JSON (or gzip) reader's error text.
// A body starting with 1F 8B is inflated as it is read, never held whole.
Result<std::vector<RawUpstoxInstrument>> read_upstox_master_entries(std::string_view body);
// A plain JSON file, read through an 8 KiB buffer.
Result<std::vector<RawUpstoxInstrument>> read_upstox_master_entries(std::istream& file);

Result<std::vector<InstrumentRecord>> parse_upstox_scrip_master_bytes(std::string_view body,
                                                                      std::size_t max_rows,
                                                                      const ist::CivilDate& cutoff);
Result<std::vector<InstrumentRecord>> parse_upstox_scrip_master(std::istream& file,
                                                                std::size_t max_rows,
                                                                const ist::CivilDate& cutoff);

}  // namespace tarvine
