#pragma once

// Trigger pause without a platform: the global triggers (hotkeys, double
// tap, Win+V, the mouse button) pause while a full-screen window or a
// window of a listed application is in front. The backends say what is in
// front (ForegroundProbe): EWMH and RandR on X11, the Win32 window and
// monitor queries on Windows; this file decides and keeps the state.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "os/keyboard.h"
#include "os/panel_geometry.h"  // Rect

namespace sv::os {

inline constexpr std::string_view kTriggerPauseTarget = "skelvoran_os::trigger_pause";

// What the full-screen rule looks at of the window in front.
struct WindowFacts {
  Rect window;         // on the screen
  Rect monitor;        // the monitor nearest to it
  bool shown = false;  // mapped or visible, neither minimised nor cloaked
  // The desktop, a dock or panel, the taskbar: never full screen.
  bool shell = false;
  // The window says so itself (_NET_WM_STATE_FULLSCREEN).
  bool fullscreen_state = false;
  // A maximised window with a title bar is an ordinary window.
  bool captioned_and_maximised = false;
};

// A shown window that is not part of the shell, says it is full screen or
// covers its whole monitor, and is not a maximised window with a title bar.
[[nodiscard]] bool is_fullscreen_window(const WindowFacts& facts);

// The window in front as the backend sees it.
struct Foreground {
  std::uint32_t pid = 0;             // 0 when unknown
  bool own = false;                  // a window of this process
  std::optional<WindowFacts> facts;  // nothing when it cannot be read
};

class ForegroundProbe {
 public:
  virtual ~ForegroundProbe() = default;
  // Nothing when no window is in front.
  virtual std::optional<Foreground> foreground() = 0;
  // The application ids a process may be listed under, in the order they
  // are tried (its executable path, then that path normalised); empty when
  // they cannot be read.
  virtual std::vector<std::string> process_app_ids(std::uint32_t pid) = 0;
};

// The process-wide pause state.
class TriggerPause {
 public:
  void set_pause_in_fullscreen(bool on) { pause_in_fullscreen_ = on; }
  void set_listed_apps(std::vector<std::string> app_ids);
  void set_listed_match(bool match) { listed_match_ = match; }
  // How an id is looked up in the list (core::clipboard::app_id_in_list
  // where the core is at hand); exact comparison until set.
  void set_app_matcher(
      std::function<bool(const std::vector<std::string>& list, std::string_view id)> matcher);

  // One evaluation by the watching thread, with the listed-application
  // test.
  void evaluate(ForegroundProbe& probe);
  // The hooks' check when a trigger is about to fire: the full-screen test
  // now, the listed match of the last evaluation. True: do not fire.
  bool check(ForegroundProbe& probe);

  // Stores the flag; a change is logged and reported to the pause sink.
  void set_paused(bool paused, std::string_view reason);
  [[nodiscard]] bool paused() const { return paused_; }

  // Called on every change of paused, on the thread that changed it.
  [[nodiscard]] Sink<>& sink() { return sink_; }

 private:
  [[nodiscard]] bool full_screen_now(const std::optional<Foreground>& foreground) const;

  std::atomic<bool> pause_in_fullscreen_{false};
  std::atomic<bool> listed_match_{false};
  std::atomic<bool> paused_{false};
  std::mutex apps_mutex_;
  std::vector<std::string> listed_apps_;
  std::function<bool(const std::vector<std::string>&, std::string_view)> matcher_;
  std::mutex cache_mutex_;
  std::optional<std::uint32_t> cached_pid_;
  std::vector<std::string> cached_candidates_;
  Sink<> sink_{"the trigger pause sink"};
};

[[nodiscard]] TriggerPause& trigger_pause();

// A platform's "trigger-pause" thread: evaluates trigger_pause() at each
// change of the window in front, once a second, and at each recheck.
// Destroying it ends the thread.
class TriggerPauseWatcher {
 public:
  virtual ~TriggerPauseWatcher() = default;
  // Evaluates at once (after a change of the settings).
  virtual void recheck() = 0;
};

}  // namespace sv::os
