#pragma once

// The command line and environment of a process started after a crash, shared
// by the in-process crash handling and the external watchdog.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "os/command_line.h"
#include "os/process.h"

namespace sv::app::health {

using os::kCrashDegraded;
using os::kRelaunchedAfterCrash;
// The start of the crash window, carried across relaunches (RFC 3339).
inline constexpr std::string_view kCrashWindowStartVariable = "SKELVORAN_CRASH_WINDOW_START";
// The UI's switch that turns direct composition off; degraded relaunches set it.
inline constexpr std::string_view kDirectCompositionOffVariable = "SV_DISABLE_DIRECT_COMPOSITION";

// `arguments` (without the program path) with every earlier relaunch mark
// dropped, then the new ones: "--relaunched-after-crash" <count>, and
// "--crash-degraded" when `degraded`.
[[nodiscard]] std::vector<std::string> relaunch_arguments(std::span<const std::string> arguments,
                                                          std::uint32_t count, bool degraded);

// A degraded relaunch turns direct composition off; a healthy relaunch of a
// degraded process turns it back on.
[[nodiscard]] os::EnvironmentChanges direct_composition_change(bool degraded, bool was_degraded);

}  // namespace sv::app::health
