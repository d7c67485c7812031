#pragma once

// The applications behind windows and processes: the foreground
// application, the clipboard owner, the running applications and an
// executable the user picks. Stateless queries, callable from any thread;
// what cannot be found is an empty answer, never an error (except for
// app_for_executable). Every AppRef they answer has the platform Windows.

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "os/apps.h"

namespace sv::os::win {

// The application of an executable path, with the path's text as the id.
[[nodiscard]] AppRef app_for_path(const std::filesystem::path& path);

// GetWindowThreadProcessId; nothing when it yields 0.
[[nodiscard]] std::optional<std::uint32_t> window_process_id(HWND window);

// The image path of a process (QueryFullProcessImageNameW into 1024 UTF-16
// units); nothing when the process cannot be opened for a limited query,
// the query fails or the path is empty.
[[nodiscard]] std::optional<std::filesystem::path> process_executable(std::uint32_t process_id);

// The application of the foreground window, its path as Windows gives it.
[[nodiscard]] std::optional<AppRef> foreground_app();

// The application of a given executable path (id = the path as given, not
// checked); without a path, the foreground application.
[[nodiscard]] std::optional<AppRef> source_app_for_path(const std::optional<std::string>& path);

// The executable of the process whose window owns the clipboard; nothing
// when the clipboard has no owner window.
[[nodiscard]] std::optional<std::string> clipboard_owner_path();

// Whether a process with this executable file name runs (the name compared
// with ASCII letters folded).
[[nodiscard]] bool is_process_running(std::string_view executable_name);

// The applications of the visible top-level windows that have a title, each
// once (by normalised path), in the z-order of their first window. Windows
// of this process and of the shell (the process of the desktop window,
// Explorer) are left out: neither is an application to pick from.
[[nodiscard]] std::vector<AppRef> running_apps();

// An executable the user picked: "app path does not exist", "please choose
// a Windows executable" (no ".exe" extension in any letter case) or "app
// path cannot be resolved"; otherwise the AppRef of its normalised path.
[[nodiscard]] Result<AppRef> app_for_executable(std::string_view path);

// The path in its final form on the file system (symbolic links and short
// names resolved) without the extended-length prefix; the path unchanged
// when it cannot be resolved.
[[nodiscard]] std::filesystem::path normalize_app_path(const std::filesystem::path& path);

// "\\?\UNC\server\share" becomes "\\server\share", "\\?\C:\x" becomes
// "C:\x"; any other path stays.
[[nodiscard]] std::wstring strip_extended_prefix(std::wstring_view path);

}  // namespace sv::os::win
