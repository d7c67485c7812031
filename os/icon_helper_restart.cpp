/*
 * Doubles the pause with each failure in a row, up to 30 seconds.
 */
#include "os/icon_helper_restart.h"

#include <algorithm>
#include <limits>

namespace sv::os {

std::chrono::seconds icon_helper_restart_wait(std::uint32_t failures) {
  // The exponent stops at 5, because shifting 32 bits by 32 or more is undefined.
  return std::chrono::seconds(std::min<std::uint32_t>(1u << std::min(failures, 5u), 30));
}

void IconHelperRestart::failed(Clock::time_point now) {
  // Stays at the maximum; wrapping to 0 would cut the wait to one second.
  if (failures_ < std::numeric_limits<std::uint32_t>::max()) ++failures_;
  next_start_ = now + icon_helper_restart_wait(failures_);
}

}  // namespace sv::os
