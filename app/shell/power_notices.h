#pragma once

// Receives logind's PrepareForSleep signal.

#include <QObject>
#include <functional>
#include <utility>

namespace sv::app::shell {

class PowerNotices final : public QObject {
  Q_OBJECT

 public:
  PowerNotices(QObject* parent, std::function<void(bool)> changed)
      : QObject(parent), changed_(std::move(changed)) {}

 public Q_SLOTS:
  // True before the system sleeps, false after it woke up.
  void prepareForSleep(bool going_to_sleep) { changed_(going_to_sleep); }

 private:
  std::function<void(bool)> changed_;
};

}  // namespace sv::app::shell
