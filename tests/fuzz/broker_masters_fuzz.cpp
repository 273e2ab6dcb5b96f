// The brokers' instrument masters as downloaded: the first byte chooses the
// broker's reader, the rest is the body it receives.

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "core/brokers/aliceblue/contracts.h"
#include "core/brokers/dhan/scrip_master_csv.h"
#include "core/brokers/fyers/symbol_master.h"
#include "core/brokers/kotak/kotak_scrip_master.h"
#include "core/brokers/mstock/scrip_master.h"
#include "core/brokers/upstox/scrip_master.h"
#include "core/brokers/zerodha/kite_instruments.h"
#include "tests/fuzz/fuzz_input.h"

namespace {

// Feeds arbitrary bytes to one of seven instrument master readers and checks that the rows it
// yields stay within a limit. The first byte modulo 7 selects the reader, so every byte value
// leads to one. Each reader gets the same row limit, and its rows end up in one shared vector,
// which the final check measures. A returned error leaves that vector empty and passes.
constexpr std::size_t kMaxRows = 1000;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // data[0] is read below, so there must be at least the selector byte.
  if (size == 0) return 0;
  const std::string_view body = tarvine::fuzz::as_text(data + 1, size - 1);
  std::vector<tarvine::InstrumentRecord> rows;
  switch (data[0] % 7) {
    case 0: {
      auto parsed = tarvine::parse_dhan_scrip_master_csv(body, kMaxRows);
      if (parsed.ok()) rows = std::move(parsed).value();
      break;
    }
    case 1: {
      std::string copy(body);
      (void)tarvine::parse_fyers_symbol_master_body("NSE_CM", copy, kMaxRows, rows);
      break;
    }
    case 2: {
      // The day is a constant, not taken from the clock, so an input is given the same one on each
      // run.
      auto parsed = tarvine::parse_upstox_scrip_master_bytes(body, kMaxRows, {2025, 12, 18});
      if (parsed.ok()) rows = std::move(parsed).value();
      break;
    }
    case 3:
      rows = tarvine::parse_kite_instruments_csv(body, kMaxRows);
      break;
    case 4: {
      std::set<std::string> seen;
      tarvine::parse_aliceblue_contracts("NSE", body, rows, seen, kMaxRows);
      break;
    }
    case 5: {
      const auto files = tarvine::kotak_segment_files();
      if (!files.empty()) {
        // The second byte picks the segment file but also stays at the front of the body; the
        // modulo keeps it in range.
        const auto& file = files[(size > 1 ? data[1] : 0) % files.size()];
        (void)tarvine::append_kotak_master_rows(file, body, rows, kMaxRows);
      }
      break;
    }
    default: {
      std::string copy(body);
      auto parsed = tarvine::parse_mstock_scrip_master_body(copy, kMaxRows);
      if (parsed.ok()) rows = std::move(parsed).value();
      break;
    }
  }
  // Upstox adds its fixed index table to whatever the body held.
  tarvine::fuzz::require(rows.size() <= kMaxRows + 100, "the row limit holds");
  return 0;
}
