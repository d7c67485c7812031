/*
 * Thins out repeated log lines by giving each tracked kind of line its own budget per window.
 * RepeatFilter::filter sweeps ended windows, turns the line into a key, finds or creates its Kind
 * and asks that kind's LineBudget for a verdict. Nothing here writes a log line: suppressed counts
 * go back in Verdict::summaries for the caller to write. The map and the sweep time are shared
 * between threads and stay under mutex_ for the whole call.
 */
#include "core/log/repeats.h"

#include <fmt/format.h>

namespace sv::core::log {
namespace {

std::string kind_key(Level level, std::string_view target, std::string_view message) {
  std::string key;
  key.reserve(target.size() + message.size() + 2);
  key += static_cast<char>('0' + static_cast<int>(level));
  key += target;
  // The NUL keeps target "a" with message "bc" apart from target "ab" with message "c".
  key += '\0';
  bool in_digits = false;
  for (const char c : message) {
    const bool digit = c >= '0' && c <= '9';
    if (!digit) key += c;
    if (digit && !in_digits) key += '#';
    in_digits = digit;
  }
  return key;
}

}  // namespace

bool LineBudget::pass(LogClock::time_point now, std::uint64_t* ended) {
  *ended = close(now);
  // A window starts at its first passing line, so it is not aligned to clock minutes.
  if (passed_ == 0) start_ = now;
  if (passed_ < allowed_) {
    ++passed_;
    return true;
  }
  ++held_back_;
  return false;
}

std::uint64_t LineBudget::close(LogClock::time_point now) {
  if (passed_ == 0 || now - start_ < kRepeatWindow) return 0;
  const auto held_back = held_back_;
  passed_ = 0;
  held_back_ = 0;
  return held_back;
}

std::string held_back_summary(std::string_view first, std::uint64_t count) {
  return fmt::format("{} ... {} more in the last minute", first, count);
}

void RepeatFilter::collect_ended(LogClock::time_point now, std::vector<Line>& summaries) {
  for (auto it = kinds_.begin(); it != kinds_.end();) {
    Kind& kind = it->second;
    // close must come before idle below, since only close resets an ended budget.
    if (const auto held_back = kind.budget.close(now); held_back != 0) {
      summaries.push_back(
          {kind.level, kind.target, held_back_summary(kind.first_held_back, held_back)});
    }
    // A kind whose window is over has nothing left to remember.
    it = kind.budget.idle() ? kinds_.erase(it) : std::next(it);
  }
}

RepeatFilter::Verdict RepeatFilter::filter(Level level, std::string_view target,
                                           std::string_view message, LogClock::time_point now) {
  Verdict verdict;
  std::lock_guard lock(mutex_);
  // Ended windows of other kinds are told at most once a second.
  if (now - last_sweep_ >= std::chrono::seconds(1)) {
    last_sweep_ = now;
    collect_ended(now, verdict.summaries);
  }
  auto key = kind_key(level, target, message);
  auto found = kinds_.find(key);
  if (found == kinds_.end()) {
    // Summaries already collected by the sweep still go out with this verdict.
    if (kinds_.size() >= kMaxKinds) return verdict;  // untracked: passes
    found =
        kinds_.emplace(std::move(key), Kind{.level = level, .target = std::string(target)}).first;
  }
  Kind& kind = found->second;
  std::uint64_t ended = 0;
  verdict.pass = kind.budget.pass(now, &ended);
  if (ended != 0) {
    verdict.summaries.push_back(
        {level, kind.target, held_back_summary(kind.first_held_back, ended)});
    // Emptied so that the next suppressed line becomes the sample for the new window.
    kind.first_held_back.clear();
  }
  if (!verdict.pass && kind.first_held_back.empty()) kind.first_held_back = message;
  return verdict;
}

}  // namespace sv::core::log
