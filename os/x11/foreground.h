#pragma once

// The foreground window on X11: the window manager's _NET_ACTIVE_WINDOW,
// asked for with a pager's request (source 2) and confirmed by reading the
// property back, since the window manager may refuse or take its time.

#include <xcb/xcb.h>

#include <chrono>
#include <optional>

#include "os/x11/connection.h"

namespace sv::os::x11 {

// The window the window manager names active; nothing without one.
[[nodiscard]] std::optional<xcb_window_t> active_window(Connection& connection);

// Asks the window manager to activate `window` and answers whether
// _NET_ACTIVE_WINDOW names it within `wait`.
[[nodiscard]] bool set_foreground_window_confirmed(
    Connection& connection, xcb_window_t window,
    std::chrono::milliseconds wait = std::chrono::milliseconds(500));

// Brings one of the program's own ordinary windows to the front: the
// activation request also restores an iconified window, and a window that
// still is not in front stays where it is.
void take_foreground(Connection& connection, xcb_window_t window);

}  // namespace sv::os::x11
