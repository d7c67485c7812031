#pragma once

// The relaunch as administrator from an instance that is running: the single
// instance is given up so that the elevated process can take it, and taken
// back when no elevated process was started. Both steps run on the calling
// thread, which on Windows must be the thread that holds the single
// instance's mutex. A consent prompt of the shell holds that thread until
// the user answers it.

#include <filesystem>
#include <functional>
#include <string_view>

#include "core/error.h"
#include "os/autostart.h"

namespace sv::os {

// How the running program hands its single instance over.
struct InstanceHandover {
  std::function<void()> release;
  std::function<Result<void>()> reacquire;
};

inline constexpr std::string_view kElevatedStartRefused =
    "the administrator relaunch was cancelled or failed";

// Starts `executable` elevated (through the elevated task `task` when it
// serves, else through the consent prompt) with no arguments but the
// relaunch marker. Success: an elevated process was started and holds the
// future of the single instance; the caller quits. Failure: the single
// instance is served again and the error is kElevatedStartRefused, with
// the reason when the single instance could not be taken back; a desktop
// without elevation refuses before giving anything up.
[[nodiscard]] Result<void> relaunch_elevated(ElevationService& elevation, std::string_view task,
                                             const std::filesystem::path& executable,
                                             const InstanceHandover& instance);

}  // namespace sv::os
