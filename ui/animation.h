#pragma once

// The one animation driver: every running animation is advanced from one
// timer, which runs only while something moves. Time comes from the
// integration's clock, so tests drive animations by moving the clock and
// calling tick().

#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

#include <QObject>
#include <QPointer>
#include <QTimer>

namespace sv::ui {

using AnimationId = std::uint64_t;

class AnimationDriver final : public QObject {
  Q_OBJECT

 public:
  static constexpr std::chrono::milliseconds kFrameInterval{16};

  static AnimationDriver& instance();

  // Runs `step` with the progress 0..1 on every frame for `duration`, the
  // last time with exactly 1. The animation ends early when `context` is
  // destroyed.
  AnimationId start(QObject* context, std::chrono::milliseconds duration,
                    std::function<void(float)> step);
  // Ends an animation without a final step.
  void stop(AnimationId id);

  [[nodiscard]] bool running(AnimationId id) const;
  [[nodiscard]] std::size_t running_count() const { return animations_.size(); }
  [[nodiscard]] bool timer_active() const { return timer_.isActive(); }

  // Advances every animation to the clock's present.
  void tick();

 private:
  AnimationDriver();

  struct Animation {
    AnimationId id;
    QPointer<QObject> context;
    std::chrono::steady_clock::time_point started;
    std::chrono::milliseconds duration;
    std::function<void(float)> step;
  };

  QTimer timer_;
  std::vector<Animation> animations_;
  AnimationId next_id_ = 1;
};

}  // namespace sv::ui
