// The helper's memory high-water mark on Linux: VmHWM of /proc/<pid>/status.

#include "core/ocr/client.h"
#include <fstream>
#include <string>

namespace sv::core::ocr {

std::optional<std::uint64_t> helper_peak_memory_bytes(extensions::ChildProcess& child) {
  const std::optional<process::ProcessId> pid = child.pid();
  if (!pid) return std::nullopt;
  std::ifstream status("/proc/" + std::to_string(*pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) != 0) continue;
    try {
      return std::stoull(line.substr(6)) * 1024;  // in kB
    } catch (const std::exception&) {
      return std::nullopt;
    }
  }
  return std::nullopt;
}

}  // namespace sv::core::ocr
