#pragma once

// Receives logind's PrepareForSleep signal for the UI watchdog.

#include <QObject>

namespace sv::app::shell {

class PowerNotices final : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

 public Q_SLOTS:
  // True before the system sleeps, false after it woke up.
  void prepareForSleep(bool going_to_sleep);
};

}  // namespace sv::app::shell
