#pragma once

// A lazy filter step: walks a range and gives, one at a time, what a test
// function makes of each element that passes it. The caller asks for the
// next value until the step answers none, or collects them all.
//
//   auto step = filter_step(rows, [](const Row& r) -> std::optional<Id> { ... });
//   while (auto id = step.next()) ...

#include <iterator>
#include <optional>
#include <ranges>
#include <type_traits>
#include <utility>
#include <vector>

namespace sv::app::clipboard {

template <class It, class End, class Fn>
class FilterStep {
 public:
  using Value = typename std::invoke_result_t<Fn&, std::iter_reference_t<It>>::value_type;

  FilterStep(It first, End last, Fn fn)
      : first_(std::move(first)), last_(std::move(last)), fn_(std::move(fn)) {}

  std::optional<Value> next() {
    while (first_ != last_) {
      std::optional<Value> value = fn_(*first_);
      ++first_;
      if (value) return value;
    }
    return std::nullopt;
  }

 private:
  It first_;
  End last_;
  Fn fn_;
};

// `fn` answers the value for an element that passes, none for the others.
template <std::ranges::range Range, class Fn>
[[nodiscard]] auto filter_step(const Range& range, Fn fn) {
  return FilterStep<decltype(std::ranges::begin(range)), decltype(std::ranges::end(range)), Fn>(
      std::ranges::begin(range), std::ranges::end(range), std::move(fn));
}

// Every value a step gives, in order.
template <class Step>
[[nodiscard]] auto collect(Step step) {
  std::vector<typename Step::Value> values;
  while (auto value = step.next()) values.push_back(std::move(*value));
  return values;
}

}  // namespace sv::app::clipboard
