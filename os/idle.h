#pragma once

// How long the user has been away from the desktop, which the updater asks
// before it installs an update silently. While any window of this program
// shows, the user counts as working with it, however long ago the last key
// was pressed. X11: the viewable top-level windows (the root's children and
// the window manager's client list) whose client is this process, then the
// MIT-SCREEN-SAVER idle time. Windows: EnumWindows, then GetLastInputInfo
// against GetTickCount.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

namespace sv::os {

inline constexpr std::string_view kIdleTarget = "Skelvoran::platform::updater";

// The milliseconds from `then` to `now` on a 32-bit tick counter that wraps
// after about 49.7 days.
[[nodiscard]] constexpr std::uint32_t ticks_between(std::uint32_t then, std::uint32_t now) {
  return now - then;
}

// None while a visible top-level window belongs to this process, and when
// the desktop cannot tell (the WARN lines "could not enumerate application
// windows: {error}" and "system idle time is unavailable: {error}");
// otherwise the time since the user's last input.
[[nodiscard]] std::optional<std::chrono::milliseconds> user_idle_time();

}  // namespace sv::os
