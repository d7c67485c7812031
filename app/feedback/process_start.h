#pragma once

// The process start time, recorded first thing by main, for the uptime in
// the diagnostics of a feedback report and the start-to-ready benchmark.

#include <chrono>
#include <cstdint>
#include <optional>

namespace sv::app::feedback {

// Records now as the start; a second call changes nothing.
void record_process_start();

// The recorded start; none when nothing was recorded.
[[nodiscard]] std::optional<std::chrono::steady_clock::time_point> process_start_time();

// Whole seconds since the recorded start; none when nothing was recorded.
[[nodiscard]] std::optional<std::uint64_t> seconds_since_process_start();

}  // namespace sv::app::feedback
