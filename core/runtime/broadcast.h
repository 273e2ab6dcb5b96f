#pragma once
// Bounded broadcast: every receiver sees, in order, each value sent after it
// subscribed. The channel keeps the last `capacity` values; a receiver that
// falls further behind is told how many it lost (Lagged) and continues from
// the oldest value still kept. Sending never waits. The channel closes when
// every sender is gone; receivers still get what was kept before Closed.

#include "core/runtime/waker.h"

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace tarvine {

template <class T>
struct BroadcastItem {
  // Empty comes only from try_recv: nothing is pending right now.
  enum class Kind { Value, Lagged, Closed, Empty };
  Kind kind = Kind::Empty;
  std::optional<T> value;
  std::uint64_t skipped = 0;
};

namespace detail {

template <class T>
struct BroadcastState {
  explicit BroadcastState(std::size_t cap) : capacity(cap == 0 ? 1 : cap) {}

  const std::size_t capacity;
  std::mutex mutex;
  std::deque<T> kept;          // kept[i] has sequence number first_seq + i
  std::uint64_t first_seq = 0;
  std::size_t senders = 0;
  std::size_t receivers = 0;
  std::vector<std::unique_ptr<Waker>> waiters;

  std::uint64_t next_seq() const { return first_seq + kept.size(); }
};

template <class T>
void wake_all(std::vector<std::unique_ptr<Waker>> waiters) {
  for (auto& w : waiters) w->wake();
}

}  // namespace detail

template <class T>
class BroadcastReceiver;

template <class T>
class BroadcastSender {
 public:
  BroadcastSender(const BroadcastSender& other) : state_(other.state_) { attach(); }
  BroadcastSender(BroadcastSender&&) noexcept = default;
  BroadcastSender& operator=(const BroadcastSender& other) {
    if (this != &other) {
      BroadcastSender copy(other);
      *this = std::move(copy);
    }
    return *this;
  }
  BroadcastSender& operator=(BroadcastSender&& other) noexcept {
    if (this != &other) {
      detach();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  ~BroadcastSender() { detach(); }

  void send(T value) const {
    if (!state_) return;
    std::vector<std::unique_ptr<detail::Waker>> waiters;
    std::optional<T> evicted;  // destroyed outside the lock
    {
      std::lock_guard lock(state_->mutex);
      state_->kept.push_back(std::move(value));
      if (state_->kept.size() > state_->capacity) {
        evicted.emplace(std::move(state_->kept.front()));
        state_->kept.pop_front();
        ++state_->first_seq;
      }
      waiters.swap(state_->waiters);
    }
    detail::wake_all<T>(std::move(waiters));
  }

  BroadcastReceiver<T> subscribe() const { return BroadcastReceiver<T>(state_); }

  std::size_t receiver_count() const {
    if (!state_) return 0;
    std::lock_guard lock(state_->mutex);
    return state_->receivers;
  }

 private:
  template <class U>
  friend std::pair<BroadcastSender<U>, BroadcastReceiver<U>> make_broadcast(std::size_t);

  explicit BroadcastSender(std::shared_ptr<detail::BroadcastState<T>> state)
      : state_(std::move(state)) {
    attach();
  }

  void attach() {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    ++state_->senders;
  }

  void detach() {
    if (!state_) return;
    std::vector<std::unique_ptr<detail::Waker>> waiters;
    {
      std::lock_guard lock(state_->mutex);
      if (--state_->senders == 0) waiters.swap(state_->waiters);
    }
    detail::wake_all<T>(std::move(waiters));
    state_.reset();
  }

  std::shared_ptr<detail::BroadcastState<T>> state_;
};

template <class T>
class BroadcastReceiver {
 public:
  using Item = BroadcastItem<T>;

  BroadcastReceiver(BroadcastReceiver&& other) noexcept
      : state_(std::move(other.state_)), next_(other.next_) {}
  BroadcastReceiver& operator=(BroadcastReceiver&& other) noexcept {
    if (this != &other) {
      release();
      state_ = std::move(other.state_);
      next_ = other.next_;
    }
    return *this;
  }
  BroadcastReceiver(const BroadcastReceiver&) = delete;
  BroadcastReceiver& operator=(const BroadcastReceiver&) = delete;
  ~BroadcastReceiver() { release(); }

  Item try_recv() {
    if (!state_) return Item{Item::Kind::Closed, std::nullopt, 0};
    std::lock_guard lock(state_->mutex);
    return next_locked();
  }

  // Value, Lagged or Closed; resumes on the awaiting coroutine's executor.
  // May be cancelled (e.g. in `recv() || timer`); a cancelled wait takes no
  // value, though with several io threads a value can be lost in the race.
  boost::asio::awaitable<Item> recv() {
    if (!state_) co_return Item{Item::Kind::Closed, std::nullopt, 0};
    for (;;) {
      std::uint64_t seen = 0;
      {
        std::lock_guard lock(state_->mutex);
        Item item = next_locked();
        if (item.kind != Item::Kind::Empty) co_return item;
        seen = state_->next_seq();
      }
      auto state = state_;
      // Named, not a temporary inside the co_await: g++ 12 destroys such
      // temporaries twice.
      auto park = [state, seen](std::unique_ptr<detail::Waker> waker) {
        std::unique_lock lock(state->mutex);
        if (state->next_seq() != seen || state->senders == 0) {
          lock.unlock();
          waker->wake();
          return;
        }
        state->waiters.push_back(std::move(waker));
      };
      auto unpark = [state](const detail::Waker* id) {
        std::unique_ptr<detail::Waker> mine;
        {
          std::lock_guard lock(state->mutex);
          for (auto it = state->waiters.begin(); it != state->waiters.end(); ++it) {
            if (it->get() == id) {
              mine = std::move(*it);
              state->waiters.erase(it);
              break;
            }
          }
        }
        if (mine) mine->wake();
      };
      auto wait = detail::suspend(std::move(park), std::move(unpark));
      co_await std::move(wait);
      co_await detail::throw_if_cancelled();
    }
  }

 private:
  friend class BroadcastSender<T>;

  explicit BroadcastReceiver(std::shared_ptr<detail::BroadcastState<T>> state)
      : state_(std::move(state)) {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    ++state_->receivers;
    next_ = state_->next_seq();
  }

  Item next_locked() {
    auto& s = *state_;
    if (next_ < s.first_seq) {
      const std::uint64_t skipped = s.first_seq - next_;
      next_ = s.first_seq;
      return Item{Item::Kind::Lagged, std::nullopt, skipped};
    }
    if (next_ < s.next_seq()) {
      Item item{Item::Kind::Value, s.kept[static_cast<std::size_t>(next_ - s.first_seq)], 0};
      ++next_;
      return item;
    }
    if (s.senders == 0) return Item{Item::Kind::Closed, std::nullopt, 0};
    return Item{Item::Kind::Empty, std::nullopt, 0};
  }

  void release() {
    if (!state_) return;
    {
      std::lock_guard lock(state_->mutex);
      --state_->receivers;
    }
    state_.reset();
  }

  std::shared_ptr<detail::BroadcastState<T>> state_;
  std::uint64_t next_ = 0;
};

template <class T>
std::pair<BroadcastSender<T>, BroadcastReceiver<T>> make_broadcast(std::size_t capacity) {
  auto state = std::make_shared<detail::BroadcastState<T>>(capacity);
  BroadcastSender<T> sender(state);
  BroadcastReceiver<T> receiver = sender.subscribe();
  return {std::move(sender), std::move(receiver)};
}

}  // namespace tarvine
