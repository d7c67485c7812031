#pragma once

// The mouse hook on Win32: a low-level mouse hook (WH_MOUSE_LL) on thread
// "mouse-hook" with a WinEvent hook for foreground changes. A press of the
// trigger button is swallowed until its release, which fires the trigger;
// a middle press that moves more than twice the drag threshold is replayed
// with SendInput (carrying the self-input marker), so the application under
// the cursor gets its drag. While the panel shows, presses on other
// processes' windows and the foreground moving to one are reported. Windows
// drops a low-level hook that once answered too slowly without telling, so
// the thread installs a fresh hook every 2 seconds.

#include <windows.h>

#include <memory>
#include <thread>

#include "os/mouse.h"

namespace sv::os::win {

class Win32MouseHook final : public MouseHookThread {
 public:
  // Starts the thread and waits for it to install its hooks.
  static Result<std::unique_ptr<Win32MouseHook>> start();
  // Posts WM_QUIT to the thread and waits for its end.
  ~Win32MouseHook() override;

 private:
  Win32MouseHook() = default;
  DWORD thread_id_ = 0;
  std::thread thread_;
};

}  // namespace sv::os::win
