#pragma once

// The external crash watchdog: a second process of the same executable that
// waits for the instance to end and relaunches it when it ended without
// shutting down (killed, or dead before its own crash handling could act).
// It counts in the same crash log and window as the in-process handling.
//
// Command line: "--watchdog" <watched pid> <running.json> <last-crash.json>
// followed by the watched instance's own arguments.

#include <chrono>
#include <span>
#include <string>
#include <string_view>

namespace sv::app::health {

inline constexpr std::string_view kWatchdogMode = "--watchdog";
// Wait after the watched process has ended, so that an orderly exit has
// removed its running marker.
inline constexpr std::chrono::milliseconds kWatchdogSettle{150};

// Starts the watchdog of this process (not in self-test runs unless
// "--selftest-watchdog" is given) and keeps it to be stopped by
// stop_external_watchdog().
void spawn_external_watchdog();
// Ends the watchdog of this process, if one runs, and waits for it.
void stop_external_watchdog();

// The watchdog mode; `arguments` are those after "--watchdog".
void external_watchdog_main(std::span<const std::string> arguments);

}  // namespace sv::app::health
