#pragma once

// Test side of health_probe: starting it and reading what its relaunches saw.

#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "core/json/node.h"
#include "os/process.h"
#include "testing/temp_dir.h"

namespace sv::app::health::testing {

struct Launch {
  std::vector<std::string> args;
  std::optional<std::string> window_start;
  std::optional<std::string> composition;
};

// The launches recorded in `file`, in order.
inline std::vector<Launch> read_launches(const std::filesystem::path& file) {
  std::vector<Launch> out;
  const auto text = sv::testing::read_file(file);
  std::size_t start = 0;
  while (start < text.size()) {
    const auto end = text.find('\n', start);
    auto line = core::json::parse_document(text.substr(start, end - start));
    start = end == std::string::npos ? text.size() : end + 1;
    if (!line) continue;
    Launch launch;
    launch.args = (*line)["args"].get<std::vector<std::string>>();
    if ((*line)["window_start"].is_string()) launch.window_start = (*line)["window_start"];
    if ((*line)["composition"].is_string()) launch.composition = (*line)["composition"];
    out.push_back(std::move(launch));
  }
  return out;
}

struct ProbeResult {
  int status = -1;
  std::string output;  // standard output and error
};

// Runs the probe with `arguments` and `environment` (NAME=value, quoted by the
// caller's care: values must not hold single quotes) and waits for it.
inline ProbeResult run_probe(const std::vector<std::string>& arguments,
                             const std::vector<std::string>& environment = {}) {
  std::string command = "env";
  for (const auto& e : environment) command += " '" + e + "'";
  command += std::string(" '") + SV_HEALTH_PROBE + "'";
  for (const auto& a : arguments) command += " '" + a + "'";
  command += " 2>&1";
  ProbeResult result;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return result;
  char buffer[512];
  while (std::fgets(buffer, sizeof(buffer), pipe) != nullptr) result.output += buffer;
  const int status = ::pclose(pipe);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// The id of a process that has ended and been reaped.
inline os::ProcessId ended_process_id() {
  auto child = os::spawn_process("/bin/true", {});
  if (!child) return 0;
  while (::waitpid(static_cast<pid_t>(child->pid()), nullptr, 0) < 0 && errno == EINTR) {
  }
  return child->pid();
}

}  // namespace sv::app::health::testing
