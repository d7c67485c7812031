#pragma once

// The desktop session around the Qt application, as the entry point needs
// it: whether the display can be reached before Qt starts, what the UI
// thread must hold before the application exists, and the watch of the
// display connection while it runs. CMake compiles one implementation
// (ui_session_x11.cpp on Linux, ui_session_win.cpp on Windows).

#include <memory>

class QGuiApplication;

namespace sv::app::platform {

// Whether Qt will find its display. On X11 the display must answer: Qt would
// abort on a DISPLAY whose server is gone, as after a relaunch into a dead
// session. A Windows program runs inside the user's session.
[[nodiscard]] bool display_reachable();

// What the UI thread holds for as long as the application lives, made before
// it: OLE in a single-threaded apartment on Windows (drag-out's data objects
// and drop sources, the shell's dialogs); nothing on X11.
class UiApartment {
 public:
  UiApartment();
  ~UiApartment();
  UiApartment(const UiApartment&) = delete;
  UiApartment& operator=(const UiApartment&) = delete;

 private:
  bool entered_ = false;
};

// On X11 Qt ends the process with exit() when its connection breaks (the
// server died, or a client closed it with XKillClient); the exit handler then
// records a lost display rather than leaving a crash behind. Destroyed
// before the application, so an orderly exit leaves no note. Nothing on
// Windows.
class DisplayWatch {
 public:
  explicit DisplayWatch(const QGuiApplication& app);
  ~DisplayWatch();
  DisplayWatch(const DisplayWatch&) = delete;
  DisplayWatch& operator=(const DisplayWatch&) = delete;
};

}  // namespace sv::app::platform
