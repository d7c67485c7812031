/*
 * Keeps the running animations in one list and computes their progress from the time since they
 * started, so a late or missed frame makes the movement coarser but not longer. start() sets the
 * timer going; stop() and tick() halt it once the list is empty.
 */
#include "ui/animation.h"

#include <algorithm>

#include "ui/integration.h"

namespace sv::ui {

AnimationDriver& AnimationDriver::instance() {
  static AnimationDriver* driver = new AnimationDriver();  // lives as long as the process
  return *driver;
}

AnimationDriver::AnimationDriver() {
  timer_.setInterval(kFrameInterval);
  timer_.setTimerType(Qt::PreciseTimer);
  connect(&timer_, &QTimer::timeout, this, &AnimationDriver::tick);
}

AnimationId AnimationDriver::start(QObject* context, std::chrono::milliseconds duration,
                                   std::function<void(float)> step) {
  const AnimationId id = next_id_++;
  animations_.push_back({id, context, integration().now(), duration, std::move(step)});
  if (!timer_.isActive()) timer_.start();
  return id;
}

void AnimationDriver::stop(AnimationId id) {
  std::erase_if(animations_, [id](const Animation& a) { return a.id == id; });
  if (animations_.empty()) timer_.stop();
}

bool AnimationDriver::running(AnimationId id) const {
  return std::any_of(animations_.begin(), animations_.end(),
                     [id](const Animation& a) { return a.id == id; });
}

void AnimationDriver::tick() {
  const auto now = integration().now();
  // A step may start or stop animations: walk a snapshot of the ids.
  std::vector<AnimationId> ids;
  ids.reserve(animations_.size());
  for (const Animation& a : animations_) ids.push_back(a.id);
  for (const AnimationId id : ids) {
    // Looked up again by id, since an earlier step in this pass may have erased entries or made
    // the vector reallocate.
    const auto it = std::find_if(animations_.begin(), animations_.end(),
                                 [id](const Animation& a) { return a.id == id; });
    if (it == animations_.end()) continue;
    if (it->context.isNull()) {
      animations_.erase(it);
      continue;
    }
    // A duration of zero or less keeps this 1 and ends on its first tick; otherwise 30 ms into 40
    // ms gives 0.75.
    float progress = 1.0F;
    if (it->duration.count() > 0) {
      const auto elapsed = std::chrono::duration<float, std::milli>(now - it->started).count();
      progress = std::clamp(elapsed / static_cast<float>(it->duration.count()), 0.0F, 1.0F);
    }
    auto step = it->step;  // the step may stop its own animation
    // Erased before the call, so running() is already false in the last step, and `it` is not used
    // after a step that may change the vector.
    if (progress >= 1.0F) animations_.erase(it);
    step(progress);
  }
  if (animations_.empty()) timer_.stop();
}

}  // namespace sv::ui
