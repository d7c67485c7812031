/*
 * Exercises SV_TRY and SV_CO_TRY through small functions that chain two fallible steps, a digit
 * parse and a parity check. A failure of either step must come out with its own text and no added
 * context, from plain functions and from coroutines run on a one-worker runtime.
 */
#include "core/error.h"

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "core/runtime/runtime.h"

namespace sv {
namespace {

Result<int> parse_digit(char c) {
  if (c < '0' || c > '9') return fail(std::string("not a digit: ") + c);
  return c - '0';
}

Result<void> check_even(int n) {
  if (n % 2 != 0) return fail("odd");
  return {};
}

// '4' passes both steps and gives 8; 'x' stops at the parse, and '3' parses but stops at the
// parity check.
Result<int> twice_even_digit(char c) {
  SV_TRY(const int digit, parse_digit(c));
  SV_TRY(check_even(digit));
  return digit * 2;
}

Result<std::unique_ptr<int>> boxed(int n) { return std::make_unique<int>(n); }

Result<int> unbox_move_only() {
  SV_TRY(auto box, boxed(7));  // the value is moved, never copied
  return *box;
}

TEST(ErrorPropagation, TryPassesTheFirstFailureOnUnchanged) {
  EXPECT_EQ(twice_even_digit('4'), 8);
  EXPECT_EQ(twice_even_digit('x').error().full(), "not a digit: x");
  EXPECT_EQ(twice_even_digit('3').error().full(), "odd");
  EXPECT_EQ(unbox_move_only(), 7);
}

TEST(ErrorPropagation, CoTryWorksInsideCoroutines) {
  auto runtime = core::runtime::start_core_runtime({.worker_threads = 1, .blocking_threads = 1});
  ASSERT_TRUE(runtime);
  const auto run = [&](char c) {
    // The digit is a parameter, so it is copied into the coroutine frame. A capture would stay in
    // the lambda object, which would then have to outlive the coroutine.
    auto task = [](char digit_char) -> asio::awaitable<Result<int>> {
      SV_CO_TRY(const int digit, parse_digit(digit_char));
      SV_CO_TRY(check_even(digit));
      co_return digit + 1;
    };
    return (*runtime)->handle().spawn(task(c)).wait();
  };
  EXPECT_EQ(run('2'), 3);
  EXPECT_EQ(run('5').error().full(), "odd");
  EXPECT_EQ(run('y').error().full(), "not a digit: y");
}

}  // namespace
}  // namespace sv
