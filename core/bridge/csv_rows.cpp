/*
 * Builds in memory the CSV text and the file name that the OLE import then writes and hands over.
 * Nothing here touches the disk or keeps state between calls, and an empty list gives empty text.
 */
#include "core/bridge/csv_rows.h"

#include <fmt/format.h>

#include <iterator>

namespace tarvine {

std::string rt_batch_csv(const std::vector<std::pair<std::string, PendingTick>>& entries) {
  std::string out;
  out.reserve(entries.size() * 96);
  for (const auto& [ticker, entry] : entries) {
    const LiveTick& t = entry.tick;
    // The volume comes from the entry, which sums trades since the last flush, while price, time
    // and open interest come from its latest tick.
    fmt::format_to(std::back_inserter(out), "{},{},{},{:.4f},{:.4f},{:.4f},{:.4f},{},{}\n", ticker,
                   t.date, t.time, t.last_price, t.last_price, t.last_price, t.last_price, entry.volume,
                   t.open_interest);
  }
  return out;
}

std::string backfill_csv(std::string_view ticker, const std::vector<Bar>& bars) {
  std::string out;
  out.reserve(bars.size() * 96);
  for (const Bar& b : bars) {
    // Division splits the packed decimal date and time: 20240105 becomes 2024-01-05, and 91500
    // becomes 09:15:00 because the padding restores the leading zero.
    fmt::format_to(std::back_inserter(out),
                   "{},{:04}-{:02}-{:02},{:02}:{:02}:{:02},{:.4f},{:.4f},{:.4f},{:.4f},{},{}\n", ticker,
                   b.date / 10000, b.date / 100 % 100, b.date % 100, b.time / 10000, b.time / 100 % 100,
                   b.time % 100, b.open, b.high, b.low, b.close, b.volume, b.open_interest);
  }
  return out;
}

std::string sanitize_file_stem(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-') {
      out.push_back(static_cast<char>(c));
      continue;
    }
    out.push_back('_');
    // Bytes from 0xC0 up start a multi-byte character, so é (C3 A9) gives one underscore. A stray
    // continuation byte gets its own.
    if (c >= 0xC0) {
      // Skip the continuation bytes of this character.
      while (i + 1 < text.size() && (static_cast<unsigned char>(text[i + 1]) & 0xC0) == 0x80) ++i;
    }
  }
  return out;
}

// Different tickers can share a name: M&M and M_M both give backfill_M_M.csv.
std::string backfill_file_name(std::string_view ticker) {
  return "backfill_" + sanitize_file_stem(ticker) + ".csv";
}

}  // namespace tarvine
