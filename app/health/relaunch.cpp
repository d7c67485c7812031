/*
 * Builds the arguments and the environment edits for a process started after a crash; both
 * functions hand back plain values and start nothing themselves.
 */
#include "app/health/relaunch.h"

namespace sv::app::health {

std::vector<std::string> relaunch_arguments(std::span<const std::string> arguments,
                                            std::uint32_t count, bool degraded) {
  std::vector<std::string> out = os::without_crash_marks(arguments);
  out.emplace_back(kRelaunchedAfterCrash);
  out.push_back(std::to_string(count));
  if (degraded) out.emplace_back(kCrashDegraded);
  return out;
}

os::EnvironmentChanges direct_composition_change(bool degraded, bool was_degraded) {
  os::EnvironmentChanges changes;
  if (degraded) {
    changes.set.emplace_back(kDirectCompositionOffVariable, "1");
  } else if (was_degraded) {
    // A process that was not degraded gets two empty lists, so a value set elsewhere stays.
    changes.remove.emplace_back(kDirectCompositionOffVariable);
  }
  return changes;
}

}  // namespace sv::app::health
