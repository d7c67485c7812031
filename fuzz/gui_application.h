#pragma once

// The GUI application that the program's own processes have when they
// decode images (the main process and the icon helper): Qt's decoders need
// one to draw the text of an SVG. Offscreen, so no display is needed.

#include <QGuiApplication>

namespace sv::fuzz {

inline void start_offscreen_gui() {
  static int argc = 3;
  static char name[] = "fuzz";
  static char platform_option[] = "-platform";
  static char offscreen[] = "offscreen";
  static char* argv[] = {name, platform_option, offscreen, nullptr};
  // Never destroyed: at exit Qt's own globals may be gone before it.
  static const QGuiApplication* const gui = new QGuiApplication(argc, argv);
  (void)gui;
}

}  // namespace sv::fuzz
