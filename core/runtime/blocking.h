/*
 * Lets a coroutine wait for blocking work without blocking its own thread. The callable is posted
 * to the pool, its value or exception is captured there, and a second post carries both to the
 * coroutine's executor, where the handler resumes it. An exception from the callable is rethrown
 * at the co_await.
 */
#pragma once
// Hands a callable to a pool and resumes the awaiting coroutine on its own
// executor with the result.

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/execution/outstanding_work.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

namespace tarvine::detail {

template <class PoolExecutor, class F>
auto run_on_pool(PoolExecutor pool, F f) -> boost::asio::awaitable<std::invoke_result_t<F>> {
  using R = std::invoke_result_t<F>;
  using Slot = std::conditional_t<std::is_void_v<R>, bool, std::optional<R>>;

  auto initiate = [pool](auto handler, F fn) {
    // Tracked, so the awaiting coroutine's context keeps running meanwhile.
    auto home = boost::asio::prefer(boost::asio::get_associated_executor(handler),
                                    boost::asio::execution::outstanding_work.tracked);
    boost::asio::post(pool, [handler = std::move(handler), fn = std::move(fn),
                             home = std::move(home)]() mutable {
      std::exception_ptr error;
      // An optional spares R a default constructor and stays empty if fn throws; for void a bool
      // merely fills the place.
      Slot slot{};
      try {
        if constexpr (std::is_void_v<R>) {
          fn();
          slot = true;
        } else {
          slot.emplace(fn());
        }
      } catch (...) {
        error = std::current_exception();
      }
      // Calling the handler directly here would resume the coroutine on the pool thread.
      boost::asio::post(home, [handler = std::move(handler), error, slot = std::move(slot)]() mutable {
        std::move(handler)(error, std::move(slot));
      });
    });
  };

  Slot slot = co_await boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&,
                                                   void(std::exception_ptr, Slot)>(
      std::move(initiate), boost::asio::use_awaitable, std::move(f));
  if constexpr (std::is_void_v<R>) {
    co_return;
  } else {
    // Reached only if the co_await did not throw, so the slot holds a value.
    co_return std::move(*slot);
  }
}

}  // namespace tarvine::detail
