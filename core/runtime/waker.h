#pragma once
// One-shot wake-up of a suspended coroutine from any thread. The channels
// keep these while a receiver waits; waking posts the coroutine back to its
// own executor. The tracked executor keeps that executor's context running
// while the wait is pending (run_sync's private io_context would otherwise
// return early).

#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/cancellation_type.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/system/system_error.hpp>
#include <boost/asio/execution/outstanding_work.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <memory>
#include <utility>

namespace tarvine::detail {

class Waker {
 public:
  virtual ~Waker() = default;
  virtual void wake() = 0;
};

template <class Handler>
class HandlerWaker final : public Waker {
 public:
  explicit HandlerWaker(Handler handler)
      : work_(boost::asio::prefer(boost::asio::get_associated_executor(handler),
                                  boost::asio::execution::outstanding_work.tracked)),
        handler_(std::move(handler)) {}

  void wake() override {
    boost::asio::post(work_, [handler = std::move(handler_)]() mutable {
      // The operation is over: a later cancellation must not reach it.
      boost::asio::get_associated_cancellation_slot(handler).clear();
      std::move(handler)();
    });
  }

 private:
  std::decay_t<decltype(boost::asio::prefer(
      std::declval<boost::asio::associated_executor_t<Handler>>(),
      boost::asio::execution::outstanding_work.tracked))>
      work_;
  Handler handler_;
};

template <class Handler>
std::unique_ptr<Waker> make_waker(Handler handler) {
  return std::make_unique<HandlerWaker<Handler>>(std::move(handler));
}

// Suspends the calling coroutine; `park(std::unique_ptr<Waker>)` decides,
// atomically with its own state check, whether to wake it at once or keep
// the waker for later. When the awaiting operation is cancelled (for example
// the losing side of `a || b`), `unpark(const Waker*)` is called so that the
// owner can hand back and wake that waker if it still holds it.
template <class Park, class Unpark>
boost::asio::awaitable<void> suspend(Park park, Unpark unpark) {
  return boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&, void()>(
      [](auto handler, Park park, Unpark unpark) {
        auto slot = boost::asio::get_associated_cancellation_slot(handler);
        auto waker = make_waker(std::move(handler));
        const Waker* id = waker.get();
        if (slot.is_connected()) {
          slot.assign([unpark = std::move(unpark), id](boost::asio::cancellation_type) { unpark(id); });
        }
        park(std::move(waker));
      },
      boost::asio::use_awaitable, std::move(park), std::move(unpark));
}

// After a wake-up: a cancelled wait ends the operation without taking a
// value, so nothing is lost by the cancellation.
inline boost::asio::awaitable<void> throw_if_cancelled() {
  auto state = co_await boost::asio::this_coro::cancellation_state;
  if (state.cancelled() != boost::asio::cancellation_type::none) {
    throw boost::system::system_error(boost::asio::error::operation_aborted);
  }
}

}  // namespace tarvine::detail
