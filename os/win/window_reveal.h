#pragma once

// Cloaked opening on Win32: a new window is cloaked by the Desktop Window
// Manager as soon as it exists and uncloaked once, by its first frame or
// 500 ms after opening at the latest.

#include <windows.h>

#include <functional>
#include <memory>

#include "os/window_reveal.h"

namespace sv::os::win {

inline constexpr UINT kRevealFallbackMilliseconds = 500;

// Cloaks the window (a failure is logged and the window shows at once) and
// starts the fallback timer on the calling thread, whose message loop must
// run. Answers the reveal callback for the window's first frame; `pending`
// runs once, right after the reveal. The fallback does nothing once the
// window is gone.
[[nodiscard]] std::function<void()> open_cloaked_window(HWND window, std::function<void()> pending);

}  // namespace sv::os::win
