#pragma once

// Limits on floods of log lines, so that a hostile peer or a chatty child
// cannot push everything else out of the log files.
//
// LineBudget: the first `allowed` lines of a minute pass, the rest are only
// counted, and the count is told once the minute is over.
//
// RepeatFilter: one budget per kind of line, the kind being the level, the
// target and the message with every run of digits taken as one (so
// "drops 10.0.0.7:40112" and "drops 10.0.0.9:51003" are the same kind). A
// kind's held-back lines come back as one summary line: "<the first held-back
// message> ... 983 more in the last minute".

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/log/log.h"

namespace sv::core::log {

using LogClock = std::chrono::steady_clock;
inline constexpr LogClock::duration kRepeatWindow = std::chrono::minutes(1);

class LineBudget {
 public:
  explicit LineBudget(std::size_t allowed) : allowed_(allowed) {}

  // Whether a line at `now` passes. A window that was over at `now` is
  // closed first; its held-back count goes to `*ended` (0 when none).
  [[nodiscard]] bool pass(LogClock::time_point now, std::uint64_t* ended);
  // Closes the window when it is over at `now` and answers the lines it
  // held back (0 while it is not over).
  [[nodiscard]] std::uint64_t close(LogClock::time_point now);
  // No window is open: nothing passed since the last close.
  [[nodiscard]] bool idle() const { return passed_ == 0; }
  // The lines held back in the open window so far.
  [[nodiscard]] std::uint64_t held_back() const { return held_back_; }

 private:
  std::size_t allowed_;
  LogClock::time_point start_{};
  std::size_t passed_ = 0;
  std::uint64_t held_back_ = 0;
};

// "... 983 more in the last minute" after `first`.
[[nodiscard]] std::string held_back_summary(std::string_view first, std::uint64_t count);

class RepeatFilter {
 public:
  struct Line {
    Level level;
    std::string target;
    std::string message;
  };
  struct Verdict {
    bool pass = true;
    std::vector<Line> summaries;  // to be written before the line
  };

  // Lines of one kind that pass each minute; kinds tracked at a time.
  static constexpr std::size_t kAllowedPerKind = 10;
  static constexpr std::size_t kMaxKinds = 512;

  [[nodiscard]] Verdict filter(Level level, std::string_view target, std::string_view message,
                               LogClock::time_point now);

 private:
  struct Kind {
    LineBudget budget{kAllowedPerKind};
    Level level;
    std::string target;
    std::string first_held_back;
  };
  void collect_ended(LogClock::time_point now, std::vector<Line>& summaries);

  std::mutex mutex_;
  std::unordered_map<std::string, Kind> kinds_;
  LogClock::time_point last_sweep_{};
};

}  // namespace sv::core::log
