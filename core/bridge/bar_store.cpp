/*
 * Turns live ticks into one-minute bars per symbol and keeps, beside them, the latest tick, the
 * last cumulative volume and an entry waiting to be flushed. apply_tick feeds all four maps, and
 * merge_bars folds fetched history into the same bar lists. A flusher takes copies with
 * snapshot_pending and hands each back to remove_pending_if_unchanged, so that ticks arriving in
 * between are not lost. The maps are split into shards with a mutex each, so a walk over all
 * shards is not a view of a single moment.
 */
#include "core/bridge/bar_store.h"

#include <bit>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>
#include <thread>

#include "core/base/ist.h"
#include "core/base/text.h"

namespace tarvine {
namespace {

constexpr std::uint64_t kMaxU64 = std::numeric_limits<std::uint64_t>::max();

// Stops at the maximum instead of wrapping, so a huge volume cannot turn into a small one.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return b > kMaxU64 - a ? kMaxU64 : a + b;
}

std::size_t default_shard_count() {
  // hardware_concurrency may return 0 when the count is unknown; 4 shards are used then.
  const unsigned cpus = std::thread::hardware_concurrency();
  return cpus == 0 ? 4 : std::size_t{4} * cpus;
}

// Bitwise for the prices, so an entry holding a NaN still counts as unchanged.
bool same_double(double a, double b) {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// Decides whether a pending entry may be erased. A field added to LiveTick must be compared here
// too, or a change in that field alone would be dropped as already flushed.
bool same_tick(const LiveTick& a, const LiveTick& b) {
  return a.broker_key == b.broker_key && a.symbol == b.symbol && a.time == b.time &&
         a.date == b.date && a.source == b.source && same_double(a.last_price, b.last_price) &&
         a.last_qty == b.last_qty && same_double(a.open, b.open) && same_double(a.high, b.high) &&
         same_double(a.low, b.low) && same_double(a.close, b.close) && a.volume == b.volume &&
         a.open_interest == b.open_interest && same_double(a.bid, b.bid) &&
         same_double(a.ask, b.ask) && a.time_secs == b.time_secs;
}

Bar new_minute_bar(const LiveTick& tick, std::int64_t minute, std::uint64_t delta) {
  const ist::CivilDateTime t = ist::to_ist(minute);
  Bar bar;
  bar.time_secs = minute;
  bar.open = bar.high = bar.low = bar.close = tick.last_price;
  bar.volume = delta;
  bar.open_interest = tick.open_interest;
  // Date and time are packed decimals in Indian time, while time_secs keeps the raw minute start:
  // 5 March 2024, 09:15 becomes 20240305 and 91500.
  bar.date = static_cast<std::uint32_t>(t.date.year * 10000 + static_cast<int>(t.date.month) * 100 +
                                        static_cast<int>(t.date.day));
  bar.time = t.hour * 10000 + t.minute * 100;
  return bar;
}

void update_minute_bar(Bar& bar, const LiveTick& tick, std::uint64_t delta) {
  if (tick.last_price > bar.high) bar.high = tick.last_price;
  // A low of zero or less counts as unset, so the next price replaces it even when it is higher.
  if (tick.last_price < bar.low || bar.low <= 0) bar.low = tick.last_price;
  bar.close = tick.last_price;
  bar.volume = saturating_add(bar.volume, delta);
  // Zero is taken as "not supplied" and leaves the earlier open interest standing.
  if (tick.open_interest != 0) bar.open_interest = tick.open_interest;
}

std::vector<Bar> tail(const std::vector<Bar>& list, std::uint64_t count) {
  // A count of 0 asks for the whole list, as does one at or above its size.
  if (count == 0 || count >= list.size()) return list;
  return {list.end() - static_cast<std::ptrdiff_t>(count), list.end()};
}

}  // namespace

BarStore::BarStore() : BarStore(default_shard_count()) {}

// The shard count is at least 1 and rounded up to a power of two, so 48 becomes 64. The four maps
// get the same count.
BarStore::BarStore(std::size_t shard_count)
    : latest_ticks_(std::bit_ceil(std::max<std::size_t>(shard_count, 1))),
      bars_(std::bit_ceil(std::max<std::size_t>(shard_count, 1))),
      last_cum_volume_(std::bit_ceil(std::max<std::size_t>(shard_count, 1))),
      pending_(std::bit_ceil(std::max<std::size_t>(shard_count, 1))) {}

// The lock on the cumulative volume is released before the bars are touched, but bars_lock is held
// to the end, with the pending and latest locks taken under it one after the other. Code that took
// a bars lock while holding either of those could deadlock; the other methods hold one lock at a
// time.
void BarStore::apply_tick(LiveTick tick) {
  tick_count_.fetch_add(1);
  const std::size_t hash = detail::TextHash{}(tick.symbol);

  std::uint64_t delta = 0;
  // Without a cumulative volume, the tick's own quantity is all there is to add, and the stored
  // total stays as it was.
  if (tick.volume == 0) {
    delta = tick.last_qty;
  } else {
    auto& shard = last_cum_volume_.shard(hash);
    std::unique_lock lock(shard.mutex);
    auto it = shard.map.find(std::string_view(tick.symbol));
    if (it == shard.map.end()) {
      // The first total only sets the baseline and adds nothing, since it covers trades from
      // before this tick. Totals of 1000, 1050 and 20 give 0, then 50, then last_qty, because a
      // falling total means the counter restarted.
      shard.map.emplace(tick.symbol, tick.volume);
    } else {
      delta = tick.volume < it->second ? tick.last_qty : tick.volume - it->second;
      it->second = tick.volume;
    }
  }

  // Truncates toward zero, like the integer division it stands for.
  const std::int64_t minute = tick.time_secs / 60 * 60;

  auto& bar_shard = bars_.shard(hash);
  std::unique_lock bars_lock(bar_shard.mutex);
  auto bars_it = bar_shard.map.find(std::string_view(tick.symbol));
  if (bars_it == bar_shard.map.end()) bars_it = bar_shard.map.emplace(tick.symbol, std::vector<Bar>{}).first;
  std::vector<Bar>& list = bars_it->second;
  // Works only while the list is sorted by start time, as the last bar stands for the newest
  // minute. A tick at second 125 belongs to the bar starting at 120.
  if (list.empty() || list.back().time_secs < minute) {
    list.push_back(new_minute_bar(tick, minute, delta));
  } else if (list.back().time_secs == minute) {
    update_minute_bar(list.back(), tick, delta);
  }  // else a late tick: its minute is already closed

  {
    // A late tick that changed no bar still lands here and in latest_ticks_. The entry holds the
    // newest tick and the volume summed since the last flush.
    auto& shard = pending_.shard(hash);
    std::unique_lock lock(shard.mutex);
    auto it = shard.map.find(std::string_view(tick.symbol));
    if (it == shard.map.end()) {
      shard.map.emplace(tick.symbol, PendingTick{tick, delta});
    } else {
      it->second.tick = tick;
      it->second.volume = saturating_add(it->second.volume, delta);
    }
  }
  {
    // This step comes last because it moves the tick away, and the steps above still read it. The
    // key is copied out first for the same reason.
    auto& shard = latest_ticks_.shard(hash);
    std::unique_lock lock(shard.mutex);
    auto it = shard.map.find(std::string_view(tick.symbol));
    if (it == shard.map.end()) {
      std::string key = tick.symbol;
      shard.map.emplace(std::move(key), std::move(tick));
    } else {
      it->second = std::move(tick);
    }
  }
}

// Returns the length of the symbol's whole list after the merge, not the number of bars added;
// empty input returns 0 whatever is stored.
std::size_t BarStore::merge_bars(std::string_view symbol, const std::vector<Bar>& bars) {
  if (bars.empty()) return 0;
  auto& shard = bars_.shard(detail::TextHash{}(symbol));
  std::unique_lock lock(shard.mutex);
  auto it = shard.map.find(symbol);
  if (it == shard.map.end()) it = shard.map.emplace(std::string(symbol), std::vector<Bar>{}).first;
  std::vector<Bar>& list = it->second;

  // The ordered map leaves the list sorted with one bar per start time, which apply_tick relies
  // on. Incoming bars win: stored 60 and 120 merged with 120 and 180 gives 60, the new 120, and
  // 180.
  std::map<std::int64_t, Bar> by_start;
  for (const Bar& bar : list) by_start.insert_or_assign(bar.time_secs, bar);
  for (const Bar& bar : bars) {
    // Written as a negation so that a NaN close is rejected too.
    if (bar.time_secs <= 0 || !(bar.close > 0)) continue;
    by_start.insert_or_assign(bar.time_secs, bar);
  }
  list.clear();
  list.reserve(by_start.size());
  for (auto& [start, bar] : by_start) list.push_back(bar);
  return list.size();
}

std::vector<Bar> BarStore::get_bars(std::string_view symbol, std::uint64_t count) const {
  {
    const auto& shard = bars_.shard(detail::TextHash{}(symbol));
    std::shared_lock lock(shard.mutex);
    auto it = shard.map.find(symbol);
    if (it != shard.map.end()) return tail(it->second, count);
  }
  // The hash picks a shard for the exact spelling only, so a name in other letter case needs a
  // scan of every shard. An exact match returns before this, even with an empty list.
  for (std::size_t i = 0; i < bars_.shard_count(); ++i) {
    const auto& shard = bars_.shard_at(i);
    std::shared_lock lock(shard.mutex);
    for (const auto& [key, list] : shard.map) {
      if (iequals_ascii(key, symbol)) return tail(list, count);
    }
  }
  return {};
}

std::size_t BarStore::pending_len() const {
  std::size_t total = 0;
  for (std::size_t i = 0; i < pending_.shard_count(); ++i) {
    const auto& shard = pending_.shard_at(i);
    std::shared_lock lock(shard.mutex);
    total += shard.map.size();
  }
  return total;
}

// Copies the entries and removes nothing; they stay pending until remove_pending_if_unchanged is
// called for them.
std::vector<std::pair<std::string, PendingTick>> BarStore::snapshot_pending() const {
  std::vector<std::pair<std::string, PendingTick>> out;
  for (std::size_t i = 0; i < pending_.shard_count(); ++i) {
    const auto& shard = pending_.shard_at(i);
    std::shared_lock lock(shard.mutex);
    for (const auto& [key, entry] : shard.map) out.emplace_back(key, entry);
  }
  return out;
}

void BarStore::remove_pending_if_unchanged(std::string_view symbol, const PendingTick& flushed) {
  auto& shard = pending_.shard(detail::TextHash{}(symbol));
  std::unique_lock lock(shard.mutex);
  auto it = shard.map.find(symbol);
  if (it == shard.map.end()) return;
  PendingTick& entry = it->second;
  if (entry.volume == flushed.volume && same_tick(entry.tick, flushed.tick)) {
    shard.map.erase(it);
    return;
  }
  // Newer ticks arrived after the snapshot, so only the flushed part is taken off: 50 flushed out
  // of 70 leaves 20. If just the tick changed, the entry stays with volume 0 so that the new price
  // is still flushed.
  entry.volume = entry.volume > flushed.volume ? entry.volume - flushed.volume : 0;
}

// Matches the exact spelling only, unlike get_bars, and returns a copy made under the lock.
std::optional<LiveTick> BarStore::latest_tick(std::string_view symbol) const {
  const auto& shard = latest_ticks_.shard(detail::TextHash{}(symbol));
  std::shared_lock lock(shard.mutex);
  auto it = shard.map.find(symbol);
  if (it == shard.map.end()) return std::nullopt;
  return it->second;
}

}  // namespace tarvine
