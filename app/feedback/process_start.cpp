/*
 * Keeps a single steady-clock reading in an atomic and measures uptime against it, so that any
 * thread can ask without a lock.
 */
#include "app/feedback/process_start.h"

#include <atomic>
#include <chrono>

namespace sv::app::feedback {

namespace {

using Clock = std::chrono::steady_clock;

// Ticks of the steady clock at the start; zero while unrecorded.
std::atomic<Clock::rep> process_start_ticks{0};

}  // namespace

void record_process_start() {
  Clock::rep unset = 0;
  // Zero stands for unrecorded, so a reading of 0 or below is raised to 1.
  const Clock::rep now = std::max<Clock::rep>(Clock::now().time_since_epoch().count(), 1);
  // Succeeds only while the stored value is still 0, which keeps the first start.
  process_start_ticks.compare_exchange_strong(unset, now);
}

std::optional<Clock::time_point> process_start_time() {
  const Clock::rep start = process_start_ticks.load();
  if (start == 0) return std::nullopt;
  return Clock::time_point(Clock::duration(start));
}

std::optional<std::uint64_t> seconds_since_process_start() {
  const std::optional<Clock::time_point> start = process_start_time();
  if (!start) return std::nullopt;
  const auto elapsed = Clock::now() - *start;
  // Fractions are cut off: 2.9 s gives 2.
  return static_cast<std::uint64_t>(
      std::max<std::int64_t>(std::chrono::duration_cast<std::chrono::seconds>(elapsed).count(), 0));
}

}  // namespace sv::app::feedback
