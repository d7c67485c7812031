#pragma once

// The idle rule of os/idle.h on a connection to an X display.

#include <chrono>
#include <optional>

#include "os/x11/connection.h"

namespace sv::os::x11 {

[[nodiscard]] std::optional<std::chrono::milliseconds> user_idle_time(Connection& connection);

}  // namespace sv::os::x11
