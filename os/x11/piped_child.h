#pragma once

// A helper process whose standard input and output are pipes to this
// process; its standard error is discarded.

#include <filesystem>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/process/launch.h"

namespace sv::os::x11 {

using PipedChild = core::process::LaunchedProcess;

// Starts `executable` with `arguments` (the program path goes in front).
[[nodiscard]] Result<PipedChild> spawn_piped(const std::filesystem::path& executable,
                                             const std::vector<std::string>& arguments);

}  // namespace sv::os::x11
