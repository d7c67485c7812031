/*
 * Creates a program folder if needed and has the desktop open it, on the core runtime's blocking
 * pool so that the interface does not wait; the task holds its own core handle and never touches
 * the view.
 */
#include "app/preferences/view/data/app_directory.h"

#include "app/preferences/view/preferences_view.h"
#include "core/fs/path_text.h"
#include "core/log/log.h"
#include "core/retention/storage_usage.h"
#include "core/root/core_root.h"

namespace sv::app::preferences::view {

void open_app_directory(Preferences& view, bool logs) {
  const auto core = view.core();
  if (!core) return;
  // Logged where it fails: the window may be closed by then.
  auto open = [core, logs]() -> Result<void> {
    // When the directory cannot be made the opener is skipped, and the check below reports either
    // failure.
    auto opened = core::retention::ensure_app_dir(core->paths, logs)
                      .and_then([&core](const std::filesystem::path& dir) {
                        return core::root::core_host_services(*core)->open_with_platform(
                            core::fs::path_utf8(dir));
                      });
    if (!opened) {
      core::log::warn(kViewTarget, "could not open preference directory: {}",
                      opened.error().full());
    }
    return opened;
  };
  [[maybe_unused]] auto started =
      core->runtime.spawn(core->runtime.spawn_blocking(std::move(open)));
}

}  // namespace sv::app::preferences::view
