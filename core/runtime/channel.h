#pragma once
// Unbounded multi-producer, single-consumer channel. A send never waits; a
// send after the receiver is gone is dropped. The receiver drains without
// waiting (the GUI, once per frame) or awaits the next value (tasks), and
// learns that the channel is finished once every sender is gone and the
// queue is empty.

#include "core/runtime/waker.h"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>

#include <atomic>
#include <chrono>

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace tarvine {

namespace detail {

template <class T>
struct ChannelState {
  std::mutex mutex;
  std::deque<T> queue;
  std::size_t senders = 0;
  bool receiver_alive = true;
  std::unique_ptr<Waker> waiter;

  // Called with the lock held; the caller wakes the returned waiter after
  // unlocking.
  std::unique_ptr<Waker> take_waiter() { return std::move(waiter); }
};

template <class T>
void wake(std::unique_ptr<Waker> waiter) {
  if (waiter) waiter->wake();
}

}  // namespace detail

template <class T>
class Receiver;

template <class T>
class Sender {
 public:
  Sender(const Sender& other) : state_(other.state_) { attach(); }
  Sender(Sender&& other) noexcept = default;
  Sender& operator=(const Sender& other) {
    if (this != &other) {
      Sender copy(other);
      *this = std::move(copy);
    }
    return *this;
  }
  Sender& operator=(Sender&& other) noexcept {
    if (this != &other) {
      detach();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  ~Sender() { detach(); }

  void send(T value) const {
    if (!state_) return;
    std::unique_ptr<detail::Waker> waiter;
    {
      std::lock_guard lock(state_->mutex);
      if (!state_->receiver_alive) return;
      state_->queue.push_back(std::move(value));
      waiter = state_->take_waiter();
    }
    detail::wake<T>(std::move(waiter));
  }

  // False once the receiver has been dropped: producers may stop early.
  bool receiver_alive() const {
    if (!state_) return false;
    std::lock_guard lock(state_->mutex);
    return state_->receiver_alive;
  }

 private:
  template <class U>
  friend std::pair<Sender<U>, Receiver<U>> make_channel();

  explicit Sender(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {
    attach();
  }

  void attach() {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    ++state_->senders;
  }

  void detach() {
    if (!state_) return;
    std::unique_ptr<detail::Waker> waiter;
    {
      std::lock_guard lock(state_->mutex);
      if (--state_->senders == 0) waiter = state_->take_waiter();
    }
    detail::wake<T>(std::move(waiter));
    state_.reset();
  }

  std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
class Receiver {
 public:
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&& other) noexcept {
    if (this != &other) {
      release();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  ~Receiver() { release(); }

  std::optional<T> try_recv() {
    if (!state_) return std::nullopt;
    std::lock_guard lock(state_->mutex);
    return pop_locked();
  }

  // Waits for the next value; nullopt once every sender is gone and the
  // queue is empty. Resumes on the awaiting coroutine's own executor. May be
  // cancelled (e.g. in `recv() || timer`); a cancelled wait takes no value,
  // though with several io threads a value can be lost in that race, so
  // prefer recv_for() for time-outs: it never drops one.
  boost::asio::awaitable<std::optional<T>> recv() {
    auto timed = co_await recv_until(std::nullopt);
    co_return std::move(timed.value);
  }

  struct Timed {
    enum class Kind { Value, Timeout, Closed } kind;
    std::optional<T> value;
  };

  // Next value, or Timeout when none came within `timeout`, or Closed once
  // every sender is gone and the queue is empty.
  boost::asio::awaitable<Timed> recv_for(std::chrono::steady_clock::duration timeout) {
    co_return co_await recv_until(std::chrono::steady_clock::now() + timeout);
  }

  // True while at least one sender exists.
  bool has_senders() const {
    if (!state_) return false;
    std::lock_guard lock(state_->mutex);
    return state_->senders > 0;
  }

 private:
  template <class U>
  friend std::pair<Sender<U>, Receiver<U>> make_channel();

  explicit Receiver(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}

  std::optional<T> pop_locked() {
    if (state_->queue.empty()) return std::nullopt;
    std::optional<T> value(std::move(state_->queue.front()));
    state_->queue.pop_front();
    return value;
  }

  boost::asio::awaitable<Timed> recv_until(std::optional<std::chrono::steady_clock::time_point> deadline) {
    if (!state_) co_return Timed{Timed::Kind::Closed, std::nullopt};
    auto state = state_;
    auto expired = std::make_shared<std::atomic<bool>>(false);
    std::optional<boost::asio::steady_timer> timer;
    if (deadline) {
      timer.emplace(co_await boost::asio::this_coro::executor, *deadline);
      // Wakes the receiver; the value check below decides what it gets.
      timer->async_wait([state, expired](boost::system::error_code ec) {
        if (ec) return;
        expired->store(true);
        std::unique_ptr<detail::Waker> waiter;
        {
          std::lock_guard lock(state->mutex);
          waiter = state->take_waiter();
        }
        detail::wake<T>(std::move(waiter));
      });
    }
    for (;;) {
      {
        std::lock_guard lock(state_->mutex);
        if (auto value = pop_locked()) co_return Timed{Timed::Kind::Value, std::move(value)};
        if (state_->senders == 0) co_return Timed{Timed::Kind::Closed, std::nullopt};
        if (expired->load()) co_return Timed{Timed::Kind::Timeout, std::nullopt};
      }
      // Named, not temporaries inside the co_await: g++ 12 destroys such
      // lambda temporaries twice.
      auto park = [state, expired](std::unique_ptr<detail::Waker> waker) {
        std::unique_lock lock(state->mutex);
        if (!state->queue.empty() || state->senders == 0 || expired->load()) {
          lock.unlock();
          waker->wake();
          return;
        }
        state->waiter = std::move(waker);
      };
      auto unpark = [state](const detail::Waker* id) {
        std::unique_ptr<detail::Waker> mine;
        {
          std::lock_guard lock(state->mutex);
          if (state->waiter.get() == id) mine = state->take_waiter();
        }
        detail::wake<T>(std::move(mine));
      };
      auto wait = detail::suspend(std::move(park), std::move(unpark));
      co_await std::move(wait);
      co_await detail::throw_if_cancelled();
    }
  }

  void release() {
    if (!state_) return;
    std::deque<T> dropped;  // destroyed outside the lock
    {
      std::lock_guard lock(state_->mutex);
      state_->receiver_alive = false;
      dropped.swap(state_->queue);
    }
    state_.reset();
  }

  std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel() {
  auto state = std::make_shared<detail::ChannelState<T>>();
  return {Sender<T>(state), Receiver<T>(state)};
}

}  // namespace tarvine
