#pragma once

// A window with an overlay host under the test integration's clock, for the
// overlay, toast, tooltip and dialog tests.

#include <memory>
#include <optional>

#include <QImage>
#include <QPixmap>
#include <QPushButton>
#include <QWidget>

#include "testing/widget_test.h"
#include "ui/animation.h"
#include "ui/delay.h"
#include "ui/one_shot.h"
#include "ui/overlay.h"
#include "ui/reduce_motion.h"
#include "ui/test_integration.h"
#include "ui/theme.h"

namespace sv::ui {

class OverlayFixture {
 public:
  explicit OverlayFixture(QSize size = {800, 600}) : window(std::make_unique<QWidget>()) {
    install_theme(false);
    set_reduce_motion(false);
    window->resize(size);
    host = Overlays::install(window.get());
    window->show();
  }
  ~OverlayFixture() {
    window.reset();
    set_reduce_motion(false);
    uninstall_theme_for_tests();
  }

  // Moves the clock and runs what became due: delays, then animation frames.
  void advance(std::chrono::milliseconds by) {
    clock.advance(by);
    DelayScheduler::instance().run_due();
    AnimationDriver::instance().tick();
  }

  TestIntegration clock;
  std::unique_ptr<QWidget> window;
  Overlays* host = nullptr;
};

// The colour a dialog button is filled with, read beside its left edge.
inline QRgb fill_of(QPushButton* button) {
  return button->grab().toImage().pixelColor(4, button->height() / 2).rgb();
}

// Collects a OneShot<bool> answer: unset while pending, then the answer or
// nullopt for "closed".
class AnswerProbe {
 public:
  explicit AnswerProbe(OneShot<bool>::Receiver receiver) {
    receiver.then(&context_, [this](std::optional<bool> answer) { result = answer; });
  }
  // Whether an answer (or closed) arrived through the event loop.
  bool arrived(int limit_ms = 2000) {
    return sv::testing::process_events_until([this] { return result.has_value(); }, limit_ms);
  }
  // Lets queued deliveries run, then tells whether still nothing came.
  bool still_pending() {
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    return !result.has_value();
  }

  std::optional<std::optional<bool>> result;

 private:
  QObject context_;
};

}  // namespace sv::ui
