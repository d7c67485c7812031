#pragma once

// Trigger pause on X11. The window in front is _NET_ACTIVE_WINDOW; it is
// full screen when its _NET_WM_STATE holds _NET_WM_STATE_FULLSCREEN or it
// covers its RandR monitor, desktop and dock windows (_NET_WM_WINDOW_TYPE)
// excluded; its process is _NET_WM_PID, its application id the target of
// /proc/<pid>/exe. The "trigger-pause" thread watches _NET_ACTIVE_WINDOW on
// a connection of its own and evaluates once a second besides.

#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "os/trigger_pause.h"
#include "os/x11/key_grabs.h"

namespace sv::os::x11 {

class X11ForegroundProbe final : public ForegroundProbe {
 public:
  static Result<std::unique_ptr<X11ForegroundProbe>> open(const std::string& display_name = {});
  std::optional<Foreground> foreground() override;
  std::vector<std::string> process_app_ids(std::uint32_t pid) override;

 private:
  explicit X11ForegroundProbe(std::unique_ptr<Connection> connection)
      : connection_(std::move(connection)) {}
  [[nodiscard]] Rect monitor_of(const Rect& window);
  [[nodiscard]] bool has_atom(xcb_window_t window, std::string_view property,
                              std::string_view value);

  std::mutex mutex_;
  std::unique_ptr<Connection> connection_;
};

class X11TriggerPauseWatcher final : public TriggerPauseWatcher {
 public:
  // Starts the thread; it evaluates `state` with `probe` until destroyed.
  static Result<std::unique_ptr<X11TriggerPauseWatcher>> start(
      TriggerPause& state, std::shared_ptr<ForegroundProbe> probe,
      const std::string& display_name = {});
  ~X11TriggerPauseWatcher() override;
  void recheck() override { pump_.wake(); }

 private:
  X11TriggerPauseWatcher(TriggerPause& state, std::shared_ptr<ForegroundProbe> probe,
                         std::unique_ptr<Connection> connection);
  void run();

  TriggerPause& state_;
  std::shared_ptr<ForegroundProbe> probe_;
  std::unique_ptr<Connection> connection_;
  EventPump pump_;
  std::thread thread_;
};

}  // namespace sv::os::x11
