#pragma once

// A small test runner for the Windows programs, which run under Wine where no
// GoogleTest build exists. A case is a function registered with SV_WIN_TEST;
// CHECK and CHECK_EQ record a failure and go on, REQUIRE and REQUIRE_EQ end
// the case. The runner (check.cpp holds main) runs every case, or those whose
// names contain the first argument, and exits with 1 when any case failed.

#include <fmt/format.h>

#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sv::os::win::testing {

void register_case(const char* name, void (*body)());
void record_failure(const char* file, int line, const std::string& what);

// Thrown by REQUIRE to end the current case, and by skip().
struct CaseAborted {};
struct CaseSkipped {
  std::string reason;
};
[[noreturn]] void skip(std::string reason);

// Printable forms of compared values; texts are quoted with escapes so that
// line ends and binary bytes are visible.
[[nodiscard]] std::string describe(std::string_view text);
[[nodiscard]] std::string describe(std::wstring_view text);
[[nodiscard]] inline std::string describe(const char* text) { return describe(std::string_view(text)); }
[[nodiscard]] inline std::string describe(const std::string& text) { return describe(std::string_view(text)); }
[[nodiscard]] inline std::string describe(const std::wstring& text) { return describe(std::wstring_view(text)); }
[[nodiscard]] inline std::string describe(bool value) { return value ? "true" : "false"; }
template <std::integral T>
[[nodiscard]] std::string describe(const T& value) {
  return fmt::format("{}", value);
}
template <class T>
[[nodiscard]] std::string describe(const std::vector<T>& values) {
  std::string out = "[";
  for (const T& value : values) {
    if (out.size() > 1) out += ", ";
    out += describe(value);
  }
  return out + "]";
}
template <class T>
[[nodiscard]] std::string describe(const T&) {
  return "<value>";
}

template <class A, class B>
bool check_equal(const A& actual, const B& expected, const char* actual_text,
                 const char* expected_text, const char* file, int line) {
  if (actual == expected) return true;
  record_failure(file, line,
                 fmt::format("{} == {}\n    actual:   {}\n    expected: {}", actual_text,
                             expected_text, describe(actual), describe(expected)));
  return false;
}

}  // namespace sv::os::win::testing

#define SV_WIN_TEST(name)                                                                \
  static void name();                                                                    \
  [[maybe_unused]] static const bool name##_registered =                                 \
      (::sv::os::win::testing::register_case(#name, &name), true);                       \
  static void name()

#define CHECK(condition)                                                                 \
  do {                                                                                   \
    if (!(condition)) ::sv::os::win::testing::record_failure(__FILE__, __LINE__, #condition); \
  } while (false)

#define REQUIRE(condition)                                                               \
  do {                                                                                   \
    if (!(condition)) {                                                                  \
      ::sv::os::win::testing::record_failure(__FILE__, __LINE__, #condition);            \
      throw ::sv::os::win::testing::CaseAborted{};                                       \
    }                                                                                    \
  } while (false)

#define CHECK_EQ(actual, expected)                                                       \
  ::sv::os::win::testing::check_equal((actual), (expected), #actual, #expected, __FILE__, \
                                      __LINE__)

#define REQUIRE_EQ(actual, expected)                                                     \
  do {                                                                                   \
    if (!CHECK_EQ(actual, expected)) throw ::sv::os::win::testing::CaseAborted{};        \
  } while (false)
