#pragma once
// Pure side of a bar request: rows of the feeder's reply become quotations and
// are merged into the host's quotation array.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "plugin/host_records.h"

namespace tarvine::plugin {

inline constexpr int kDailyPeriodicity = 86400;

struct BarRow {
  std::uint32_t date = 0;  // YYYYMMDD
  std::uint32_t time = 0;  // HHMMSS; 0 on a whole-day bar
  float open = 0, high = 0, low = 0, close = 0, volume = 0, open_interest = 0;
};

// Unsigned 32-bit decimal with an optional leading "+"; anything else is 0.
std::uint32_t parse_row_u32(std::string_view field);
// 32-bit float with an optional leading "+"; anything else is 0.
float parse_row_float(std::string_view field);

// One reply line "date,time,open,high,low,close,volume,oi"; none when the row
// is skipped (fewer than 8 fields, date 0, close not above 0).
std::optional<BarRow> parse_bar_row(std::string_view line);

// The row lines of one bar reply, after its header. The feeder sends at most
// the count it was asked for and then "END"; a line beyond that count is a
// protocol error, so a peer can neither grow the reply nor keep the host's
// thread reading without end.
class BarReplyRows {
 public:
  enum class Step { more, end, too_many };

  explicit BarReplyRows(std::size_t asked) : asked_(asked) {}

  // One line as read (its "\n" may still be on it). After `end` or
  // `too_many` the reply is over and no further line may be given.
  Step take(std::string_view line);

  const std::vector<BarRow>& rows() const { return rows_; }
  std::vector<BarRow> take_rows() { return std::move(rows_); }

 private:
  std::size_t asked_;
  std::size_t lines_ = 0;
  std::vector<BarRow> rows_;
};

// Intraday rows map one to one; with a daily base every date becomes one
// quotation built from all of that date's rows.
std::vector<Quotation> rows_to_quotations(std::span<const BarRow> rows, int periodicity);

// Merges `fresh` over the host's first `valid` quotations (valid clamped to
// 0..array.size()); writes the newest entries to the front of the array and
// returns their number. Entries with a zero date-time are dropped.
int merge_quotations(std::span<Quotation> array, int valid, std::span<const Quotation> fresh);

}  // namespace tarvine::plugin
