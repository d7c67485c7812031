#pragma once

// A lost display is no crash. When the program's X connection breaks (the X
// server died, or another client closed our connection with XKillClient), it
// ends without counting a crash and leaves a note for its external
// watchdog, which waits for a display that answers and starts the program
// again.

#include <chrono>
#include <filesystem>
#include <functional>
#include <string_view>

#include "os/process.h"

namespace sv::app::health {

// The note beside the running marker: the process id that lost its display.
inline constexpr std::string_view kDisplayLostFile = "display-lost";

// Records that this process ends because it lost its display: the running
// marker goes (so neither the watchdog nor the next start counts a crash)
// and the note names this process; its orderly shutdown then leaves the
// watchdog running. Failures are ignored; safe to call from an exit handler.
void record_display_lost();
[[nodiscard]] bool display_was_lost();

// Whether the note beside `marker` names `pid`; a note that was there is
// removed either way.
[[nodiscard]] bool take_display_lost_note(const std::filesystem::path& marker, os::ProcessId pid);

// Whether the display of $DISPLAY accepts a connection.
[[nodiscard]] bool display_answers();

// Tries `answers` until it is true (true), `give_up` becomes true or `limit`
// has passed (false); the waits between tries grow from 250 ms to 5 s.
[[nodiscard]] bool wait_for_display(const std::function<bool()>& answers,
                                    const std::function<bool()>& give_up,
                                    std::chrono::steady_clock::duration limit);

}  // namespace sv::app::health
