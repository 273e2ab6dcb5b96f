/*
 * Turns the text rows of a reply into quotations and merges them with those already held. Lines
 * are counted and parsed one by one, then packed either row by row or, under the daily base,
 * folded into one quotation per date key. The merge orders everything by packed date and keeps the
 * highest keys that fit. Malformed numbers become zero instead of raising errors, and a row is
 * dropped only when its date or close is unusable.
 */
#include "plugin/bar_rows.h"

#include <algorithm>
#include <charconv>
#include <map>

#include "plugin/date_pack.h"
#include "plugin/text_check.h"

namespace tarvine::plugin {
namespace {

// std::from_chars does not accept a leading plus, so one is removed here. An empty result makes
// both number parsers return 0.
std::string_view strip_plus(std::string_view field) {
  if (!field.empty() && field.front() == '+') {
    field.remove_prefix(1);
    // "+-1" and "++1" are not numbers.
    if (!field.empty() && (field.front() == '+' || field.front() == '-')) return {};
  }
  return field;
}

// Keeps empty fields so that positions hold: "a,,b" gives three fields and an empty line gives
// one.
std::vector<std::string_view> split_commas(std::string_view line) {
  std::vector<std::string_view> fields;
  for (;;) {
    const auto comma = line.find(',');
    fields.push_back(line.substr(0, comma));
    if (comma == std::string_view::npos) break;
    line.remove_prefix(comma + 1);
  }
  return fields;
}

// The rows of one date under a daily base.
struct DayGroup {
  std::uint64_t key = 0;
  std::optional<BarRow> whole_day;  // a row with time 0, from a daily back-fill
  bool has_intraday = false;
  float open = 0, high = 0, low = 0, close = 0, open_interest = 0;
  // Summed in double because a float cannot count by ones beyond 16777216, which would lose small
  // trades on a busy day.
  double volume = 0;

  // Depends on the order of arrival: the first intraday row sets the open, while the last one sets
  // the close and open interest. A later row with time 0 replaces an earlier one.
  void add(const BarRow& row) {
    if (row.time == 0) {
      whole_day = row;
      return;
    }
    if (!has_intraday) {
      has_intraday = true;
      open = row.open;
      high = row.high;
      low = row.low;
    } else {
      high = std::max(high, row.high);
      low = std::min(low, row.low);
    }
    close = row.close;
    volume += row.volume;
    open_interest = row.open_interest;
  }

  Quotation finish() const {
    if (whole_day) {
      const BarRow& d = *whole_day;
      Quotation q{key, d.close, d.open, d.high, d.low, d.volume, d.open_interest, 0, 0};
      // Intraday rows widen the day's range and supply the close; open, volume and open interest
      // stay with the daily row. A daily high 105, low 98, close 100 with intraday high 107, low
      // 99, close 106 gives 107, 98 and 106.
      if (has_intraday) {
        q.high = std::max(q.high, high);
        q.low = std::min(q.low, low);
        q.close = close;
      }
      return q;
    }
    return Quotation{key, close, open, high, low, static_cast<float>(volume), open_interest, 0, 0};
  }
};

}  // namespace

std::uint32_t parse_row_u32(std::string_view field) {
  field = strip_plus(field);
  if (field.empty()) return 0;
  std::uint32_t value = 0;
  const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), value);
  // The whole field must be consumed, so "12x" yields 0 rather than 12; a value too large for the
  // type gives 0 as well.
  if (ec != std::errc{} || end != field.data() + field.size()) return 0;
  return value;
}

float parse_row_float(std::string_view field) {
  field = strip_plus(field);
  if (field.empty()) return 0;
  float value = 0;
  const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), value);
  if (ec != std::errc{} || end != field.data() + field.size()) return 0;
  return value;
}

std::optional<BarRow> parse_bar_row(std::string_view line) {
  const auto fields = split_commas(trim_ascii(line));
  if (fields.size() < 8) return std::nullopt;
  BarRow row;
  row.date = parse_row_u32(fields[0]);
  row.time = parse_row_u32(fields[1]);
  row.open = parse_row_float(fields[2]);
  row.high = parse_row_float(fields[3]);
  row.low = parse_row_float(fields[4]);
  row.close = parse_row_float(fields[5]);
  row.volume = parse_row_float(fields[6]);
  row.open_interest = parse_row_float(fields[7]);
  // Written as a negated comparison so that a NaN close is rejected too.
  if (row.date == 0 || !(row.close > 0)) return std::nullopt;
  return row;
}

BarReplyRows::Step BarReplyRows::take(std::string_view line) {
  // Checked before the limit, so a reply with exactly the number of rows asked for can still end
  // normally.
  if (trim_ascii(line) == "END") return Step::end;
  // Every line counts, skipped rows and blank lines too: it is the reading
  // that must stay bounded, not only what is kept.
  if (lines_ == asked_) return Step::too_many;
  ++lines_;
  if (auto row = parse_bar_row(line)) rows_.push_back(*row);
  return Step::more;
}

std::vector<Quotation> rows_to_quotations(std::span<const BarRow> rows, int periodicity) {
  std::vector<Quotation> out;
  if (periodicity != kDailyPeriodicity) {
    out.reserve(rows.size());
    for (const BarRow& r : rows) {
      out.push_back(Quotation{pack_date_time(r.date, r.time, false), r.close, r.open, r.high, r.low,
                              r.volume, r.open_interest, 0, 0});
    }
    return out;
  }
  std::vector<DayGroup> groups;
  // Maps a date key to a position in groups, not to a pointer, since the vector may reallocate as
  // it grows. Groups keep the order in which their dates first appear.
  std::map<std::uint64_t, std::size_t> index;
  for (const BarRow& r : rows) {
    const auto key = pack_date_time(r.date, r.time, true);
    auto [it, inserted] = index.try_emplace(key, groups.size());
    if (inserted) {
      groups.emplace_back();
      groups.back().key = key;
    }
    groups[it->second].add(r);
  }
  out.reserve(groups.size());
  for (const DayGroup& g : groups) out.push_back(g.finish());
  return out;
}

int merge_quotations(std::span<Quotation> array, int valid, std::span<const Quotation> fresh) {
  const auto size = static_cast<std::ptrdiff_t>(array.size());
  // The caller's count may be negative or exceed the array, so it is clamped before it bounds any
  // read.
  const std::ptrdiff_t existing = std::clamp<std::ptrdiff_t>(valid, 0, size);
  std::map<std::uint64_t, Quotation> merged;
  for (std::ptrdiff_t i = 0; i < existing; ++i) {
    if (array[i].date_time != 0) merged.insert_or_assign(array[i].date_time, array[i]);
  }
  for (const Quotation& q : fresh) {
    // A date that packs to zero would read as an empty slot; keep it out.
    if (q.date_time != 0) merged.insert_or_assign(q.date_time, q);
  }
  const auto keep = std::min<std::ptrdiff_t>(size, static_cast<std::ptrdiff_t>(merged.size()));
  auto it = merged.begin();
  // Skips the lowest keys when not everything fits: with 5 merged and room for 3, the first 2 are
  // dropped.
  std::advance(it, static_cast<std::ptrdiff_t>(merged.size()) - keep);
  for (std::ptrdiff_t i = 0; i < keep; ++i, ++it) array[i] = it->second;
  return static_cast<int>(keep);
}

}  // namespace tarvine::plugin
