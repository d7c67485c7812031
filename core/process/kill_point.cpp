/*
 * Reads the variable anew on each call and returns unless its whole value equals the name; a match
 * ends the process.
 */
#include "core/process/kill_point.h"

#include <cstdlib>

#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>
#endif

namespace sv::core::process {

void kill_point(std::string_view name) {
  const char* wanted = std::getenv(kKillAtVariable);
  if (wanted == nullptr || name != wanted) return;
#ifdef _WIN32
  ::TerminateProcess(::GetCurrentProcess(), 137);
#else
  std::raise(SIGKILL);
#endif
}

}  // namespace sv::core::process
