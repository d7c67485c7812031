#pragma once

// What the X11 desktop tells about applications: the one in front
// (_NET_ACTIVE_WINDOW), the one that owns the clipboard (the X-Resource
// extension names the client's process), the running ones
// (_NET_CLIENT_LIST), and their executables (/proc). Every query answers
// nothing, or an empty list, when the desktop or /proc cannot tell. Every
// AppRef they answer has the platform Linux.

#include <xcb/xcb.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "os/apps.h"
#include "os/x11/connection.h"

namespace sv::os::x11 {

// The application of an executable path, taken as it is.
[[nodiscard]] AppRef app_for_path(const std::filesystem::path& path);

// The executable of a process, from /proc/<pid>/exe.
[[nodiscard]] std::optional<std::filesystem::path> process_executable(std::uint32_t pid);

// The local process that created a window, as the X server knows it.
[[nodiscard]] std::optional<std::uint32_t> client_process_id(Connection& connection,
                                                             xcb_window_t window);

// The process of a window: its _NET_WM_PID, else the process of its client.
[[nodiscard]] std::optional<std::uint32_t> window_process_id(Connection& connection,
                                                             xcb_window_t window);

// The application of the active window.
[[nodiscard]] std::optional<AppRef> foreground_app(Connection& connection);

// The application of `path` when one is given, else the foreground one.
[[nodiscard]] std::optional<AppRef> source_app_for_path(Connection& connection,
                                                        const std::optional<std::string>& path);

// The executable of the process that owns CLIPBOARD: the process of the
// owner window's client, or, when that one has ended, the process that
// carries on its connection (a program that forked into the background).
[[nodiscard]] std::optional<std::string> clipboard_owner_path(Connection& connection);

// The applications of the managed windows that have a title, each once, in
// the order of their first window.
[[nodiscard]] std::vector<AppRef> running_apps(Connection& connection);

// An executable the user picked: "app path does not exist", "please choose
// an executable" (not a regular file with execute permission), or "app path
// cannot be resolved"; otherwise the application of its canonical path.
[[nodiscard]] Result<AppRef> app_for_executable(std::string_view path);

// The application an id names when it is the absolute path of an existing
// file; its id stays as given.
[[nodiscard]] std::optional<AppRef> app_for_id(std::string_view id);

// Whether a process of that executable file name runs (ASCII letters
// compared without case).
[[nodiscard]] bool is_process_running(std::string_view executable_name);

}  // namespace sv::os::x11
