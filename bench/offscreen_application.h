#pragma once

// The application that the widget benchmarks need, made once on Qt's
// offscreen platform (no display) with the light theme.

#include <QApplication>

#include "ui/theme.h"

namespace sv::bench {

inline void ensure_offscreen_application() {
  static int argc = 1;
  static char name[] = "bench";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    auto* made = new QApplication(argc, argv);
    sv::ui::install_theme(false);
    return made;
  }();
  (void)app;
}

}  // namespace sv::bench
