#pragma once

// When the main process may start the icon helper again. A helper that
// crashed, failed an exchange or could not be spawned counts as a failure;
// after each one no helper starts for 2, 4, 8, 16 and then 30 seconds, so
// that a helper that fails at once is not started again and again. An
// answered exchange clears the count. Both backends' clients keep one.

#include <chrono>
#include <cstdint>

namespace sv::os {

// The wait after `failures` failures in a row (at least one).
[[nodiscard]] std::chrono::seconds icon_helper_restart_wait(std::uint32_t failures);

class IconHelperRestart {
 public:
  using Clock = std::chrono::steady_clock;

  // Whether a helper may start at `now`: true until the first failure.
  [[nodiscard]] bool may_start(Clock::time_point now) const { return now >= next_start_; }
  // A failure at `now`: no helper starts before the wait for one more
  // failure in a row is over.
  void failed(Clock::time_point now);
  // An answered exchange: the next failure waits the shortest time again.
  void succeeded() { failures_ = 0; }

 private:
  std::uint32_t failures_ = 0;
  Clock::time_point next_start_{};
};

}  // namespace sv::os
