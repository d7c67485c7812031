#pragma once

// Named points in work that must survive the process being killed half-way
// (a data-directory move, a backup export). When the environment variable
// "SV_KILL_AT" names the point, the process ends there at once, as a kill
// would end it: no destructor, no clean-up handler, no flush. Tests use it to
// stop a process at a known step instead of by timing luck.

#include <string_view>

namespace sv::core::process {

inline constexpr const char* kKillAtVariable = "SV_KILL_AT";

void kill_point(std::string_view name);

}  // namespace sv::core::process
