#pragma once
// One-shot wake-up of a suspended coroutine from any thread. The channels
// keep these while a receiver waits; waking posts the coroutine back to its
// own executor. The tracked executor keeps that executor's context running
// while the wait is pending (run_sync's private io_context would otherwise
// return early).

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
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

  void wake() override { boost::asio::post(work_, std::move(handler_)); }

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
// the waker for later.
template <class Park>
boost::asio::awaitable<void> suspend(Park park) {
  return boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&, void()>(
      [](auto handler, Park park) { park(make_waker(std::move(handler))); },
      boost::asio::use_awaitable, std::move(park));
}

}  // namespace tarvine::detail
