#pragma once

// Start at log-on and the elevated relaunch on Windows: the Run and
// StartupApproved values of the current user (those of the local machine
// are read and cleaned up, never written), and the on-demand scheduled task
// with the highest available run level, registered through "schtasks".

#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "os/autostart.h"

namespace sv::os::win {

inline constexpr std::wstring_view kRunKey = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr std::wstring_view kStartupApprovedKey =
    L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";

// The registry roots the values live under; tests hand in keys of their own.
struct RegistryRoots {
  HKEY current_user = HKEY_CURRENT_USER;
  HKEY local_machine = HKEY_LOCAL_MACHINE;
};

class RegistryAutostart final : public AutostartService {
 public:
  explicit RegistryAutostart(RegistryRoots roots = {}) : roots_(roots) {}

  Result<void> enable(const AutostartEntry& entry) override;
  Result<void> disable(const AutostartEntry& entry) override;
  Result<bool> is_enabled(const AutostartEntry& entry) override;

 private:
  RegistryRoots roots_;
};

// Whether `root`'s Run key holds the value; a missing key or value is false.
[[nodiscard]] Result<bool> run_value_exists(HKEY root, std::string_view name);
// Deletes the Run value (missing counts as done) and then the StartupApproved
// value (whose failure is only logged). The error keeps the system's code.
[[nodiscard]] LSTATUS remove_run_value(HKEY root, std::string_view name);

struct ProcessOutput {
  DWORD exit_code = 0;
  std::string out;
  std::string err;
};
// Runs a program without a console window and waits for it, with its
// standard output and error.
[[nodiscard]] Result<ProcessOutput> run_hidden(std::wstring_view program,
                                               std::span<const std::string> arguments);
[[nodiscard]] Result<ProcessOutput> run_schtasks(std::span<const std::string> arguments);

// Writes the task definition to a new file that only the current user may
// read or change.
[[nodiscard]] Result<void> write_admin_task_file(const std::filesystem::path& path,
                                                 std::string_view executable);
// Whether the user without elevation may change the executable or put
// files beside it. The elevated task runs whatever sits there without a
// consent prompt, so such a program gets no task.
[[nodiscard]] Result<bool> writable_without_elevation(const std::filesystem::path& executable);

[[nodiscard]] bool process_is_elevated();
[[nodiscard]] Result<void> create_admin_task(std::string_view task,
                                             const std::filesystem::path& executable);
[[nodiscard]] Result<void> remove_admin_task(std::string_view task);
[[nodiscard]] bool run_admin_task(std::string_view task, const std::filesystem::path& executable,
                                  std::span<const std::string> arguments);

class TaskElevation final : public ElevationService {
 public:
  bool available() const override { return true; }
  bool process_is_elevated() override { return win::process_is_elevated(); }
  Result<void> create_admin_task(std::string_view task,
                                 const std::filesystem::path& executable) override {
    return win::create_admin_task(task, executable);
  }
  Result<void> remove_admin_task(std::string_view task) override {
    return win::remove_admin_task(task);
  }
  bool run_admin_task(std::string_view task, const std::filesystem::path& executable,
                      std::span<const std::string> arguments) override {
    return win::run_admin_task(task, executable, arguments);
  }
};

}  // namespace sv::os::win
