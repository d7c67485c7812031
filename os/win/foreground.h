#pragma once

// Giving the foreground to a window, confirmed by asking Windows afterwards.

#include <windows.h>

namespace sv::os::win {

// True only when SetForegroundWindow succeeds and the window is the
// foreground window right after it.
[[nodiscard]] bool set_foreground_window_confirmed(HWND window);

// Brings one of the program's own ordinary windows to the front: restores it
// when minimised, then asks for the foreground. A window that still is not
// in front stays where it is.
void take_foreground(HWND window);

}  // namespace sv::os::win
