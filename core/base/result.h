#pragma once
// A value or an English error text. Errors cross module boundaries as values;
// the text is what the user or the log sees, so it is kept exactly as written.

#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace tarvine {

struct Error {
  std::string message;
};

// `return fail("missing field `x`");` converts into any Result<T>.
inline Error fail(std::string message) { return Error{std::move(message)}; }

template <class T>
class [[nodiscard]] Result {
 public:
  using value_type = T;

  template <class U = T,
            std::enable_if_t<std::is_constructible_v<T, U&&> &&
                                 !std::is_same_v<std::decay_t<U>, Error> &&
                                 !std::is_same_v<std::decay_t<U>, Result>,
                             int> = 0>
  Result(U&& value) : state_(std::in_place_index<0>, std::forward<U>(value)) {}
  Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const noexcept { return state_.index() == 0; }
  explicit operator bool() const noexcept { return ok(); }

  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }

  template <class U>
  T value_or(U&& fallback) const& {
    return ok() ? value() : static_cast<T>(std::forward<U>(fallback));
  }

  const std::string& error() const& { return std::get<1>(state_).message; }
  std::string&& error() && { return std::move(std::get<1>(state_).message); }
  // Hands the error on to a Result of another type.
  Error take_error() && { return std::move(std::get<1>(state_)); }
  Error to_error() const& { return std::get<1>(state_); }

 private:
  std::variant<T, Error> state_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error.message)), failed_(true) {}

  bool ok() const noexcept { return !failed_; }
  explicit operator bool() const noexcept { return ok(); }
  const std::string& error() const& { return error_; }
  std::string&& error() && { return std::move(error_); }
  Error take_error() && { return Error{std::move(error_)}; }
  Error to_error() const& { return Error{error_}; }

 private:
  std::string error_;
  bool failed_ = false;
};

using Status = Result<void>;

inline Status ok_status() { return {}; }

}  // namespace tarvine
