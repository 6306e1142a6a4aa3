// Errors are values: a Result holds either a value or an Error that callers can
// log. No exception crosses a module boundary of the core.
#pragma once

#include <string>
#include <system_error>
#include <utility>
#include <variant>

namespace kovra {

struct Error {
  std::string message;     // short lower-case English, or the user-facing text where a caller shows it
  std::error_code code{};  // operating-system error when there is one
};

template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : v_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T* operator->() { return &std::get<0>(v_); }
  const T* operator->() const { return &std::get<0>(v_); }
  T& operator*() & { return std::get<0>(v_); }
  const T& operator*() const& { return std::get<0>(v_); }

  const Error& error() const { return std::get<1>(v_); }

 private:
  std::variant<T, Error> v_;
};

// Result<void>: success or an Error.
class [[nodiscard]] Status {
 public:
  Status() = default;
  Status(Error error) : failed_(true), error_(std::move(error)) {}
  static Status success() { return {}; }
  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const Error& error() const { return error_; }

 private:
  bool failed_ = false;
  Error error_;
};

// For steps that must all run whatever the others answered (the saves of
// several stores): `first` keeps the first failure.
inline void keep_first_error(Status& first, Status next) {
  if (!next && first) first = std::move(next);
}

}  // namespace kovra
