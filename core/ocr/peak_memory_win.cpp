// The helper's memory high-water mark on Windows: the peak working set.

#include "core/ocr/client.h"
#include <windows.h>
#include <psapi.h>

#include "core/fs/win32.h"

namespace sv::core::ocr {

std::optional<std::uint64_t> helper_peak_memory_bytes(extensions::ChildProcess& child) {
  const std::optional<process::ProcessId> pid = child.pid();
  if (!pid) return std::nullopt;
  // The rights asked for are those the memory query needs.
  const fs::UniqueHandle process(
      ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_VM_READ, FALSE, *pid));
  if (!process) return std::nullopt;
  PROCESS_MEMORY_COUNTERS counters{};
  // A missing process id, a process that cannot be opened and a failed query all give no value,
  // which recognize counts as 0 and so leaves the recorded peak unchanged.
  if (!::GetProcessMemoryInfo(process.get(), &counters, sizeof counters)) return std::nullopt;
  return counters.PeakWorkingSetSize;
}

}  // namespace sv::core::ocr
