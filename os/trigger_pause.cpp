/*
 * Decides from the window in front whether the global triggers are paused, and announces each
 * change. evaluate() does the full work, including the listed-application match, and stores that
 * match; check() tests full screen afresh and reuses the stored match, so it needs no process
 * lookup. Both end in set_paused(), which turns repeated outcomes into one log line and one sink
 * call. The settings and the id cache have separate mutexes and the flags are atomic, so the two
 * paths can run on different threads.
 */
#include "os/trigger_pause.h"

#include <algorithm>

#include "core/log/log.h"

namespace sv::os {

bool is_fullscreen_window(const WindowFacts& facts) {
  if (!facts.shown || facts.shell) return false;
  // Tested before fullscreen_state, so a window with both flags set does not count as full screen.
  if (facts.captioned_and_maximised) return false;
  if (facts.fullscreen_state) return true;
  // The window may overhang: edges -8, -8, 1928, 1088 cover a monitor of 0, 0, 1920, 1080, while a
  // right edge of 1919 does not.
  return facts.window.left <= facts.monitor.left && facts.window.top <= facts.monitor.top &&
         facts.window.right >= facts.monitor.right && facts.window.bottom >= facts.monitor.bottom;
}

void TriggerPause::set_listed_apps(std::vector<std::string> app_ids) {
  const std::lock_guard lock(apps_mutex_);
  listed_apps_ = std::move(app_ids);
}

void TriggerPause::set_app_matcher(
    std::function<bool(const std::vector<std::string>&, std::string_view)> matcher) {
  const std::lock_guard lock(apps_mutex_);
  matcher_ = std::move(matcher);
}

bool TriggerPause::full_screen_now(const std::optional<Foreground>& foreground) const {
  return pause_in_fullscreen_ && foreground && foreground->facts &&
         is_fullscreen_window(*foreground->facts);
}

void TriggerPause::evaluate(ForegroundProbe& probe) {
  const auto foreground = probe.foreground();
  // The panel, the preferences and every other own window never pause.
  if (foreground && foreground->own) {
    listed_match_ = false;
    set_paused(false, "");
    return;
  }
  const bool full_screen = full_screen_now(foreground);

  std::vector<std::string> apps;
  std::function<bool(const std::vector<std::string>&, std::string_view)> matcher;
  {
    // Working on copies lets the matcher run without apps_mutex_ held, so a setter does not wait
    // for the lookup.
    const std::lock_guard lock(apps_mutex_);
    apps = listed_apps_;
    matcher = matcher_;
  }
  bool listed = false;
  if (!apps.empty() && foreground && foreground->pid != 0) {
    const std::lock_guard lock(cache_mutex_);
    if (cached_pid_ != foreground->pid || cached_candidates_.empty()) {
      // A process without ids is tried again at the next evaluation.
      cached_pid_ = foreground->pid;
      cached_candidates_ = probe.process_app_ids(foreground->pid);
    }
    for (const std::string& candidate : cached_candidates_) {
      const bool match = matcher ? matcher(apps, candidate)
                                 : std::find(apps.begin(), apps.end(), candidate) != apps.end();
      if (match) {
        listed = true;
        break;
      }
    }
  }
  listed_match_ = listed;
  set_paused(full_screen || listed, full_screen ? "full screen" : "listed app");
}

bool TriggerPause::check(ForegroundProbe& probe) {
  const auto foreground = probe.foreground();
  if (foreground && foreground->own) {
    set_paused(false, "");
    return false;
  }
  const bool full_screen = full_screen_now(foreground);
  const bool paused = full_screen || listed_match_;
  set_paused(paused, full_screen ? "full screen" : "listed app");
  return paused;
}

void TriggerPause::set_paused(bool paused, std::string_view reason) {
  // exchange() hands back the old value, so when several threads store the same change, one of
  // them logs and notifies.
  if (paused_.exchange(paused) == paused) return;
  if (paused) {
    core::log::info(kTriggerPauseTarget, "global triggers paused: {}", reason);
  } else {
    core::log::info(kTriggerPauseTarget, "global triggers resumed");
  }
  sink_();
}

TriggerPause& trigger_pause() {
  static TriggerPause state;
  return state;
}

}  // namespace sv::os
