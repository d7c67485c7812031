#pragma once

// How the hand-off starts other programs: the setup program, and the
// program itself again. The system's launcher has no state; tests give one
// of their own.

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace sv::updater {

class ProcessLauncher {
 public:
  virtual ~ProcessLauncher() = default;

  // Starts the setup program with `parameters` appended to its command line
  // (os/win/installer.h launch_installer); not waited for.
  [[nodiscard]] virtual Result<void> launch_installer(const std::filesystem::path& file,
                                                      std::string_view parameters, bool silent) = 0;
  // Starts a program on its own, its standard streams connected to nothing
  // (os/process.h start_program).
  [[nodiscard]] virtual Result<void> start_program(const std::filesystem::path& executable,
                                                   const std::vector<std::string>& arguments) = 0;
  // Runs a program to its end (os/process.h run_program).
  [[nodiscard]] virtual Result<void> run_program(const std::filesystem::path& executable,
                                                 const std::vector<std::string>& arguments) = 0;
};

// The launcher of this system. Outside Windows no setup program can be
// started: "the setup program can only be started on Windows".
[[nodiscard]] std::shared_ptr<ProcessLauncher> system_process_launcher();

}  // namespace sv::updater
