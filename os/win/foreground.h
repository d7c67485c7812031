#pragma once

// Giving the foreground to a window, confirmed by asking Windows afterwards.

#include <windows.h>

#include <functional>

#include "core/error.h"

namespace sv::os::win {

// True only when SetForegroundWindow succeeds and the window is the
// foreground window right after it.
[[nodiscard]] bool set_foreground_window_confirmed(HWND window);

// The steps of foreground_activation_task.
struct ForegroundActivation {
  std::function<bool(HWND)> set_foreground_confirmed;
  std::function<bool()> hook_running;
  std::function<bool()> send_alt_tap;
  // Starts the keyboard hook with neither a panel nor a previous window.
  std::function<Result<void>()> hook_start;
  // The started hook leaves the user's keys alone.
  std::function<void()> leave_keys_alone;
  std::function<void()> hook_stop;
};
// The real steps, on the process's panel key hook.
[[nodiscard]] ForegroundActivation foreground_activation_steps();

// Brings a window of the program in front of every other window. Windows may
// refuse the plain request; then a marked Alt tap through the keyboard hook
// (started for this alone when it does not run) makes the program the one
// that had the last input, and the request is made once more. No key is
// sent when the plain request succeeds.
void foreground_activation_task(HWND window, const ForegroundActivation& steps);
// The same with the real steps: brings one of the program's own ordinary
// windows (the preferences, a viewer) to the front.
void take_foreground(HWND window);

}  // namespace sv::os::win
