/*
 * Frees the single instance, starts the elevated process and takes the instance back if that start
 * fails.
 */
#include "os/elevated_relaunch.h"

#include <string>

namespace sv::os {

Result<void> relaunch_elevated(ElevationService& elevation, std::string_view task,
                               const std::filesystem::path& executable,
                               const InstanceHandover& instance) {
  if (!elevation.available()) return fail(elevation_not_available());
  instance.release();
  // On success the instance stays released, so the caller must no longer act as its holder.
  if (elevation.run_admin_task(task, executable, {})) return {};
  if (auto taken_back = instance.reacquire(); !taken_back) {
    return fail(std::move(taken_back)
                    .error()
                    .context(std::string(kElevatedStartRefused) +
                             "; the single instance could not be taken back"));
  }
  return fail(std::string(kElevatedStartRefused));
}

}  // namespace sv::os
