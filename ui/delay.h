#pragma once

// Delays on the integration's clock: a callback runs once its time on that
// clock has come. One timer wakes the scheduler at the earliest deadline, so
// tests move the clock and call run_due() instead of waiting. A delay whose
// context object is destroyed never runs.

#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

#include <QObject>
#include <QPointer>
#include <QTimer>

namespace sv::ui {

using DelayId = std::uint64_t;

class DelayScheduler final : public QObject {
  Q_OBJECT

 public:
  static DelayScheduler& instance();

  // Runs `callback` once `delay` has passed on the clock, unless cancelled
  // or `context` is gone by then.
  DelayId schedule(QObject* context, std::chrono::nanoseconds delay,
                   std::function<void()> callback);
  void cancel(DelayId id);

  [[nodiscard]] bool pending(DelayId id) const;
  [[nodiscard]] std::size_t pending_count() const { return delays_.size(); }

  // Runs every delay whose time has come, earliest first.
  void run_due();

 private:
  DelayScheduler();
  void arm();

  struct Delay {
    DelayId id;
    QPointer<QObject> context;
    std::chrono::steady_clock::time_point due;
    std::function<void()> callback;
  };

  QTimer timer_;
  std::vector<Delay> delays_;
  DelayId next_id_ = 1;
};

}  // namespace sv::ui
