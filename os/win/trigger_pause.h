#pragma once

// Trigger pause on Win32. The window in front is GetForegroundWindow; it is
// full screen when it covers its monitor (the desktop and the taskbar
// excluded, a maximised window with a caption being an ordinary one); its
// application ids are its process's image path and that path normalised.
// The "trigger-pause" thread hears of foreground changes through a WinEvent
// hook and evaluates once a second besides.

#include <windows.h>

#include <memory>
#include <future>
#include <thread>

#include "os/trigger_pause.h"

namespace sv::os::win {

class WinForegroundProbe final : public ForegroundProbe {
 public:
  std::optional<Foreground> foreground() override;
  std::vector<std::string> process_app_ids(std::uint32_t pid) override;
};

// The facts of one window for the full-screen rule.
[[nodiscard]] WindowFacts window_facts(HWND window);

class WinTriggerPauseWatcher final : public TriggerPauseWatcher {
 public:
  // Starts the thread once its hook and timer are in place.
  static Result<std::unique_ptr<WinTriggerPauseWatcher>> start(
      TriggerPause& state, std::shared_ptr<ForegroundProbe> probe);
  ~WinTriggerPauseWatcher() override;
  WinTriggerPauseWatcher(const WinTriggerPauseWatcher&) = delete;
  WinTriggerPauseWatcher& operator=(const WinTriggerPauseWatcher&) = delete;

  void recheck() override;

 private:
  WinTriggerPauseWatcher(TriggerPause& state, std::shared_ptr<ForegroundProbe> probe)
      : state_(state), probe_(std::move(probe)) {}
  void run(std::promise<Result<void>>& started);

  TriggerPause& state_;
  std::shared_ptr<ForegroundProbe> probe_;
  DWORD thread_id_ = 0;
  std::thread thread_;
};

}  // namespace sv::os::win
