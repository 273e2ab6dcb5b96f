#pragma once
// The feeder's in-memory market state: one-minute bars built from ticks and
// merged back-fill bars per host ticker, each symbol's latest tick, and the
// real-time entries waiting for the OLE import. Shared by reference count
// between the tick router, plugin connections, the push loop, back-fills and
// the GUI; it only grows for the life of the process.
//
// Locking: every map is split into shards, each behind its own reader-writer
// lock, and an operation locks only the shard of its key. apply_tick is the
// only place holding two locks at once: it holds the `bars` shard lock while
// it takes and releases the `pending` lock and then the `latest_ticks` lock,
// so the order is bars -> pending -> latest_ticks; the `last_cum_volume`
// lock is released before the `bars` lock is taken. No other operation holds
// a lock of one map while taking a lock of another.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/market/bar.h"
#include "core/market/live_tick.h"
#include "core/platform/shared_mutex.h"

namespace tarvine {

// A real-time entry: the symbol's latest tick and the traded quantity since
// the entry was created (or last flushed).
struct PendingTick {
  LiveTick tick;
  std::uint64_t volume = 0;

  bool operator==(const PendingTick&) const = default;
};

namespace detail {

struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const noexcept {
    return std::hash<std::string_view>{}(s);
  }
};

struct TextEq {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const noexcept { return a == b; }
};

// A hash map split into independently locked shards; `hash` picks the shard.
template <class V>
class ShardedMap {
 public:
  struct alignas(64) Shard {
    mutable SharedMutex mutex;
    std::unordered_map<std::string, V, TextHash, TextEq> map;
  };

  explicit ShardedMap(std::size_t shard_count)
      : shards_(std::make_unique<Shard[]>(shard_count)), mask_(shard_count - 1) {}

  Shard& shard(std::size_t hash) { return shards_[hash & mask_]; }
  const Shard& shard(std::size_t hash) const { return shards_[hash & mask_]; }
  std::size_t shard_count() const { return mask_ + 1; }
  Shard& shard_at(std::size_t i) { return shards_[i]; }
  const Shard& shard_at(std::size_t i) const { return shards_[i]; }

 private:
  std::unique_ptr<Shard[]> shards_;
  std::size_t mask_;
};

}  // namespace detail

class BarStore {
 public:
  // Four shards per processor, rounded up to a power of two (4 when unknown).
  BarStore();
  explicit BarStore(std::size_t shard_count);  // rounded up to a power of two
  BarStore(const BarStore&) = delete;
  BarStore& operator=(const BarStore&) = delete;

  // Builds the symbol's one-minute bar, its real-time entry and latest tick.
  void apply_tick(LiveTick tick);

  // Merges historical bars by start time (a new bar replaces a stored one of
  // the same start); returns the list's new length, 0 for an empty input.
  std::size_t merge_bars(std::string_view symbol, const std::vector<Bar>& bars);

  // The last `count` bars (all when 0), ascending; exact key first, then the
  // first key equal ignoring ASCII case.
  std::vector<Bar> get_bars(std::string_view symbol, std::uint64_t count) const;

  std::size_t pending_len() const;
  std::vector<std::pair<std::string, PendingTick>> snapshot_pending() const;

  // Settles the entry after `flushed` (a snapshot entry) was imported: the
  // entry goes when it is still exactly what was flushed; otherwise later
  // ticks changed it and it stays with the flushed volume taken off, so every
  // traded quantity is imported once.
  void remove_pending_if_unchanged(std::string_view symbol, const PendingTick& flushed);

  std::optional<LiveTick> latest_tick(std::string_view symbol) const;
  std::uint64_t tick_count() const { return tick_count_.load(); }

 private:
  std::atomic<std::uint64_t> tick_count_{0};
  detail::ShardedMap<LiveTick> latest_ticks_;
  detail::ShardedMap<std::vector<Bar>> bars_;
  detail::ShardedMap<std::uint64_t> last_cum_volume_;
  detail::ShardedMap<PendingTick> pending_;
};

}  // namespace tarvine
