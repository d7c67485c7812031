/*
 * Asks for the foreground plainly first and, when that is not confirmed, once more after an Alt
 * tap sent through the keyboard hook, with the requests and the hook steps passed in as functions.
 */
#include "os/win/foreground.h"

#include <string_view>

#include "core/log/log.h"
#include "core/log/targets.h"
#include "os/win/keyboard.h"

namespace sv::os::win {
bool set_foreground_window_confirmed(HWND window) {
  return SetForegroundWindow(window) != FALSE && GetForegroundWindow() == window;
}

ForegroundActivation foreground_activation_steps() {
  return {.set_foreground_confirmed = set_foreground_window_confirmed,
          .hook_running = keyboard_hook_running,
          .send_alt_tap = send_marked_alt_tap,
          .hook_start = [] { return keyboard_hook_start(nullptr, nullptr); },
          .leave_keys_alone = keyboard_hook_release_keys,
          .hook_stop = keyboard_hook_stop};
}

void foreground_activation_task(HWND window, const ForegroundActivation& steps) {
  if (IsIconic(window)) ShowWindow(window, SW_RESTORE);
  if (steps.set_foreground_confirmed(window)) return;
  if (steps.hook_running()) {
    // This hook was not started here, so it is left running.
    if (steps.send_alt_tap()) (void)steps.set_foreground_confirmed(window);
    return;
  }
  if (auto started = steps.hook_start(); !started) {
    core::log::warn(core::log::target::kOsWinForeground,
                    "keyboard hook unavailable for taking the foreground: {}",
                    started.error().message());
    return;
  }
  steps.leave_keys_alone();
  if (steps.send_alt_tap()) (void)steps.set_foreground_confirmed(window);
  // Reached whether or not the tap went out, so the hook started above does not stay behind.
  steps.hook_stop();
}

void take_foreground(HWND window) {
  foreground_activation_task(window, foreground_activation_steps());
}

}  // namespace sv::os::win
