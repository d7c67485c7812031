#pragma once

// The process's resident memory for the benchmarks that report their peak:
// lower the high-water mark, run the step, read the mark.

#include <fstream>
#include <string>

namespace sv::bench {

// A line "<key>: <n> kB" of /proc/self/status ("VmRSS", "VmHWM"), in MiB.
inline double status_mib(const std::string& key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(key + ":", 0) == 0) return std::stod(line.substr(key.size() + 1)) / 1024.0;
  }
  return 0;
}

// Lowers the high-water mark to the current resident size.
inline void reset_peak_rss() { std::ofstream("/proc/self/clear_refs") << "5"; }

}  // namespace sv::bench
