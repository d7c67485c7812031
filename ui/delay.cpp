/*
 * Keeps waiting callbacks in one unsorted vector and uses a single-shot timer purely as a wake-up.
 * Scheduling and cancelling end in arm(), which aims the timer at the earliest deadline; its
 * timeout enters run_due(), which takes due entries out one at a time and arms again. Whether an
 * entry is due is decided by integration().now(), not by the timer.
 */
#include "ui/delay.h"

#include <algorithm>

#include "ui/integration.h"

namespace sv::ui {

DelayScheduler& DelayScheduler::instance() {
  static DelayScheduler* scheduler = new DelayScheduler();  // lives as long as the process
  return *scheduler;
}

DelayScheduler::DelayScheduler() {
  timer_.setSingleShot(true);
  timer_.setTimerType(Qt::PreciseTimer);
  connect(&timer_, &QTimer::timeout, this, &DelayScheduler::run_due);
}

DelayId DelayScheduler::schedule(QObject* context, std::chrono::nanoseconds delay,
                                 std::function<void()> callback) {
  const DelayId id = next_id_++;
  const auto due =
      integration().now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(delay);
  delays_.push_back({id, context, due, std::move(callback)});
  arm();
  return id;
}

void DelayScheduler::cancel(DelayId id) {
  std::erase_if(delays_, [id](const Delay& d) { return d.id == id; });
  arm();
}

bool DelayScheduler::pending(DelayId id) const {
  return std::any_of(delays_.begin(), delays_.end(), [id](const Delay& d) { return d.id == id; });
}

void DelayScheduler::run_due() {
  std::erase_if(delays_, [](const Delay& d) { return d.context.isNull(); });
  // A callback may schedule or cancel delays: take one due delay at a time.
  for (;;) {
    const auto now = integration().now();
    const auto earliest =
        std::min_element(delays_.begin(), delays_.end(), [](const Delay& a, const Delay& b) {
          // Ids grow with each call, so equal deadlines run in scheduling order.
          return a.due < b.due || (a.due == b.due && a.id < b.id);
        });
    if (earliest == delays_.end() || earliest->due > now) break;
    // Taken out before the call, since a callback that schedules can reallocate the vector and
    // invalidate the iterator.
    Delay delay = std::move(*earliest);
    delays_.erase(earliest);
    if (!delay.context.isNull()) delay.callback();
  }
  arm();
}

void DelayScheduler::arm() {
  std::erase_if(delays_, [](const Delay& d) { return d.context.isNull(); });
  if (delays_.empty()) {
    timer_.stop();
    return;
  }
  const auto earliest = std::min_element(
      delays_.begin(), delays_.end(), [](const Delay& a, const Delay& b) { return a.due < b.due; });
  // Rounded up, so 1.2 ms left waits 2 ms rather than waking early; an overdue entry gives a
  // negative wait, raised to 0 below.
  const auto wait =
      std::chrono::ceil<std::chrono::milliseconds>(earliest->due - integration().now());
  timer_.start(std::max(wait, std::chrono::milliseconds(0)));
}

}  // namespace sv::ui
