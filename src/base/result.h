// Result<T>, the error value every fallible function returns, and the macros that pass it up.
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace aw {

// What class of failure an error is; commands map classes to exit codes.
enum class ErrorKind : std::uint8_t {
  kInvalidInput,  // outside input is malformed (a file, a value, a word)
  kIo,            // the operating system refused (open, read, write, rename)
  kUsage,         // the command line is wrong
  kConfig,        // the configuration is invalid
  kUnsupported,   // a valid request that this build cannot serve
  kInternal,      // a bug; never reachable from input
};

// One failure: its class, the exact sentence users see, and where it happened
// ("file:line:col", a place such as "rules.forbidden[2]", or a byte offset), empty when unknown.
struct Error {
  ErrorKind kind = ErrorKind::kInvalidInput;
  std::string message;
  std::string where;

  // The message, followed by " (where)" when a place is known.
  std::string text() const { return where.empty() ? message : message + " (" + where + ")"; }
  friend bool operator==(const Error&, const Error&) = default;
};

// Tag that carries an error into a Result of any type.
struct Failure {
  Error error;
};

inline Failure fail(std::string message) { return Failure{Error{ErrorKind::kInvalidInput, std::move(message), {}}}; }
inline Failure fail(ErrorKind kind, std::string message, std::string where = {}) {
  return Failure{Error{kind, std::move(message), std::move(where)}};
}
inline Failure fail(Error error) { return Failure{std::move(error)}; }

// A value or an error, shaped like std::expected.
template <class T>
class [[nodiscard]] Result {
 public:
  using value_type = T;
  Result(const T& value) : state_(std::in_place_index<0>, value) {}  // NOLINT(implicit)
  Result(T&& value) : state_(std::in_place_index<0>, std::move(value)) {}  // NOLINT(implicit)
  template <class U, class = std::enable_if_t<std::is_constructible_v<T, U&&> &&
                                              !std::is_same_v<std::decay_t<U>, Result> &&
                                              !std::is_same_v<std::decay_t<U>, Failure> &&
                                              !std::is_same_v<std::decay_t<U>, T>>>
  Result(U&& value) : state_(std::in_place_index<0>, std::forward<U>(value)) {}  // NOLINT(implicit)
  Result(Failure failure) : state_(std::in_place_index<1>, std::move(failure.error)) {}  // NOLINT

  bool has_value() const { return state_.index() == 0; }
  explicit operator bool() const { return has_value(); }

  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  Error& error() & { return std::get<1>(state_); }
  const Error& error() const& { return std::get<1>(state_); }
  Error&& error() && { return std::get<1>(std::move(state_)); }

  template <class U>
  T value_or(U&& fallback) const& {
    return has_value() ? value() : static_cast<T>(std::forward<U>(fallback));
  }

 private:
  std::variant<T, Error> state_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  using value_type = void;
  Result() = default;
  Result(Failure failure) : error_(std::move(failure.error)), failed_(true) {}  // NOLINT

  bool has_value() const { return !failed_; }
  explicit operator bool() const { return has_value(); }
  void value() const {}

  Error& error() & { return error_; }
  const Error& error() const& { return error_; }
  Error&& error() && { return std::move(error_); }

 private:
  Error error_;
  bool failed_ = false;
};

using Status = Result<void>;

inline Status ok() { return {}; }

namespace internal {
template <class T>
Failure propagate(Result<T>&& r) {
  return Failure{std::move(r).error()};
}
}  // namespace internal

[[noreturn]] void check_failed(const char* expr, const char* file, int line);

}  // namespace aw

#define AW_CONCAT_INNER(a, b) a##b
#define AW_CONCAT(a, b) AW_CONCAT_INNER(a, b)

// AW_TRY(expr): evaluates a Result<void>; returns its error from the enclosing function.
// AW_TRY(auto x, expr): binds the value of a Result<T> to x, or returns its error.
#define AW_TRY_1(expr)                                   \
  do {                                                   \
    auto&& aw_try_result_ = (expr);                      \
    if (!aw_try_result_.has_value()) {                   \
      return ::aw::Failure{std::move(aw_try_result_).error()}; \
    }                                                    \
  } while (false)
#define AW_TRY_2(decl, expr) AW_TRY_IMPL(decl, expr, AW_CONCAT(aw_try_tmp_, __LINE__))
#define AW_TRY_IMPL(decl, expr, tmp)                 \
  auto tmp = (expr);                                 \
  if (!tmp.has_value()) {                            \
    return ::aw::Failure{std::move(tmp).error()};    \
  }                                                  \
  decl = std::move(tmp).value()
#define AW_TRY_PICK(_1, _2, name, ...) name
#define AW_TRY(...) AW_TRY_PICK(__VA_ARGS__, AW_TRY_2, AW_TRY_1, unused)(__VA_ARGS__)

// Invariant check, always on; a failure is a bug, never a reaction to input.
#define AW_CHECK(cond)                                  \
  do {                                                  \
    if (!(cond)) {                                      \
      ::aw::check_failed(#cond, __FILE__, __LINE__);    \
    }                                                   \
  } while (false)
