#pragma once

// Processes of the running system: the own process, starting others without
// waiting for them, and waiting for a process that is not a child.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "core/error.h"

namespace sv::os {

using ProcessId = std::uint32_t;

[[nodiscard]] ProcessId current_process_id();

// The path of the running executable.
[[nodiscard]] Result<std::filesystem::path> current_executable_path();

// The process's own command line as the system delivers it, the program path
// first; read afresh on every call.
[[nodiscard]] std::vector<std::string> current_arguments();

// The working directory, or an empty text when it cannot be read.
[[nodiscard]] std::string current_working_directory();

// Changes to the inherited environment of a new process. Removals apply
// after the settings, so a name in both lists ends up unset.
struct EnvironmentChanges {
  std::vector<std::pair<std::string, std::string>> set;
  std::vector<std::string> remove;
};

// A started process that is neither waited for nor stopped unless the owner
// asks: dropping the handle leaves the process running.
class ChildProcess {
 public:
  explicit ChildProcess(ProcessId pid) : pid_(pid) {}
  [[nodiscard]] ProcessId pid() const { return pid_; }

  // Ends the process at once and waits until it is gone; errors are ignored.
  void terminate_and_wait();

 private:
  ProcessId pid_;
};

// What a started process's standard input, output and error are.
enum class StandardStreams {
  Inherit,  // this process's own
  Null,     // connected to nothing
};

// Starts `executable` with `arguments` (the program path is added in front)
// and the own environment changed by `changes`.
[[nodiscard]] Result<ChildProcess> spawn_process(
    const std::filesystem::path& executable, const std::vector<std::string>& arguments,
    const EnvironmentChanges& changes = {}, StandardStreams streams = StandardStreams::Inherit);

// Starts `executable` with `arguments`, its standard streams connected to
// nothing, and leaves it running on its own: "failed to start {path}" over
// the cause.
[[nodiscard]] Result<void> start_program(const std::filesystem::path& executable,
                                         const std::vector<std::string>& arguments);

// Starts `executable` with `arguments` and the own standard streams, and
// waits until it ends: "failed to run {path}" over the cause when it cannot
// start, "{path} exited with {status}" when it ends otherwise than with 0.
[[nodiscard]] Result<void> run_program(const std::filesystem::path& executable,
                                       const std::vector<std::string>& arguments);

// Waits without a time limit until the process ends; it need not be a child.
// False when the process cannot be watched (it has ended or the id is stale).
bool wait_for_process_exit(ProcessId pid);

}  // namespace sv::os
