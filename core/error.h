#pragma once

// Errors are values: every fallible operation returns sv::Result<T>.
//
// An Error keeps a chain of messages, outermost first. The plain text is the
// outermost message ("failed to insert clipboard item"); the full text joins
// the chain with ": " ("failed to insert clipboard item: disk I/O error").
// An error shown to the user in their language also carries its user-error
// code, so that the UI can branch on the condition rather than on its text.
//
// Failing and propagating:
//   return sv::fail("no such item");         // a new error
//   return sv::fail(std::move(e).context("failed to load the page"));
//   SV_TRY(check_something());               // pass a failure on as it is
//   SV_TRY(auto item, load_item(id));        // ... or take the value into `item`
//   SV_CO_TRY(auto page, co_await load_page(query));  // the same in a coroutine

#include <cstdint>
#include <optional>
#include <string>
#include <system_error>
#include <type_traits>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

namespace sv {

namespace core::errors {
enum class UserError : std::uint8_t;  // core/errors/user_error.h
}  // namespace core::errors

class Error {
 public:
  explicit Error(std::string message) { chain_.push_back(std::move(message)); }

  // Puts `outer` in front of this error's chain: the result reads
  // "outer: <this error's full text>".
  [[nodiscard]] Error context(std::string outer) const& {
    Error e = *this;
    e.chain_.insert(e.chain_.begin(), std::move(outer));
    return e;
  }
  [[nodiscard]] Error context(std::string outer) && {
    chain_.insert(chain_.begin(), std::move(outer));
    return std::move(*this);
  }

  // The outermost message alone.
  [[nodiscard]] const std::string& message() const { return chain_.front(); }

  // Every message of the chain joined with ": ".
  [[nodiscard]] std::string full() const {
    std::string out = chain_.front();
    for (std::size_t i = 1; i < chain_.size(); ++i) {
      out += ": ";
      out += chain_[i];
    }
    return out;
  }

  [[nodiscard]] const std::vector<std::string>& chain() const { return chain_; }

  // The user error this error reports, if it is one; context added around it
  // keeps the code.
  [[nodiscard]] std::optional<core::errors::UserError> user_error() const { return user_error_; }
  [[nodiscard]] Error with_user_error(core::errors::UserError code) && {
    user_error_ = code;
    return std::move(*this);
  }

  friend bool operator==(const Error&, const Error&) = default;

 private:
  std::vector<std::string> chain_;
  std::optional<core::errors::UserError> user_error_;
};

// A failed system call's error: the system's message, inside what was being
// done ("failed to read the usage of images: Permission denied").
[[nodiscard]] inline Error io_error(const std::error_code& ec, std::string doing) {
  return Error(ec.message()).context(std::move(doing));
}

template <class T>
using Result = tl::expected<T, Error>;

// What `fail` returns: converts to a failed Result<T> of any T.
using Failure = tl::unexpected<Error>;

// Shorthand for returning a failure: `return sv::fail("no such item");`
[[nodiscard]] inline Failure fail(std::string message) {
  return Failure(Error(std::move(message)));
}
[[nodiscard]] inline Failure fail(Error error) { return Failure(std::move(error)); }

namespace detail {
template <class E>
concept OwnErrorValue = !std::is_convertible_v<E, std::string> && !std::is_same_v<E, Error>;
}  // namespace detail

// The same for a tl::expected whose error is a value of its own, such as an
// error code: `return sv::fail(CustomRuleError::Empty);`
template <detail::OwnErrorValue E>
[[nodiscard]] tl::unexpected<E> fail(E error) {
  return tl::unexpected<E>(std::move(error));
}

}  // namespace sv

// SV_TRY(result) returns the failure of `result` from the enclosing function;
// SV_TRY(declaration, result) does that and otherwise moves the value into the
// declared variable. SV_CO_TRY is the same with co_return, for coroutines.
// An expression with a comma outside parentheses needs parentheses of its own.
#define SV_TRY(...) \
  SV_DETAIL_TRY_PICK(__VA_ARGS__, SV_DETAIL_TRY_ASSIGN, SV_DETAIL_TRY_CHECK, )(return, __VA_ARGS__)
#define SV_CO_TRY(...)                                                         \
  SV_DETAIL_TRY_PICK(__VA_ARGS__, SV_DETAIL_TRY_ASSIGN, SV_DETAIL_TRY_CHECK, ) \
  (co_return, __VA_ARGS__)

#define SV_DETAIL_TRY_PICK(_1, _2, name, ...) name
#define SV_DETAIL_TRY_CONCAT_(a, b) a##b
#define SV_DETAIL_TRY_CONCAT(a, b) SV_DETAIL_TRY_CONCAT_(a, b)
#define SV_DETAIL_TRY_TEMP SV_DETAIL_TRY_CONCAT(sv_try_result_, __LINE__)
#define SV_DETAIL_TRY_CHECK(ret, expr)                                      \
  do {                                                                      \
    auto&& sv_try_checked = (expr);                                         \
    if (!sv_try_checked) ret ::sv::fail(std::move(sv_try_checked).error()); \
  } while (false)
#define SV_DETAIL_TRY_ASSIGN(ret, declaration, expr)                              \
  auto SV_DETAIL_TRY_TEMP = (expr);                                               \
  if (!SV_DETAIL_TRY_TEMP) ret ::sv::fail(std::move(SV_DETAIL_TRY_TEMP).error()); \
  declaration = std::move(*SV_DETAIL_TRY_TEMP)
