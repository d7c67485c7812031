#pragma once

// Support for widget tests, which run under testing/widget_test_main.cpp
// (link sv_widget_testing): the offscreen platform and the pinned fonts.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>

namespace sv::testing {

inline constexpr const char* kPinnedFontFamilies[] = {
    "DejaVu Sans", "DejaVu Sans Mono", "Noto Sans", "Noto Sans CJK SC", "Noto Color Emoji"};

// Runs the event loop until `done()` holds or `limit_ms` passed; whether it
// holds. For queued deliveries, never as a measure of speed.
template <class Predicate>
bool process_events_until(Predicate done, int limit_ms = 5000) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > limit_ms) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

}  // namespace sv::testing
