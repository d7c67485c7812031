#pragma once

// Start at log-on and the run as administrator. The desktop glue reaches
// them through two small services that each backend implements: on Windows
// the Run and StartupApproved values and an on-demand elevated scheduled
// task; on Linux an XDG autostart entry, and no elevation at all.
//
// The rules below them (names, the Run command, the StartupApproved bytes,
// the task definition, the relaunch arguments, the autostart entry) have no
// platform and are compiled into both builds.

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace sv::os {

inline constexpr std::string_view kAutoLaunchArgument = "--auto-launch";
inline constexpr std::string_view kAdminRestartedArgument = "--skelvoran-admin-restarted";

// What start at log-on registers: the entry's name and the command it runs.
struct AutostartEntry {
  std::string name;
  std::string command;
  std::filesystem::path executable;
};

// "Skelvoran" for the default identifier, else the identifier itself; with
// " Portable" appended in portable mode.
[[nodiscard]] std::string autostart_name(std::string_view identifier,
                                         std::string_view default_identifier, bool portable);
// The executable quoted by the Windows command-line rules, a blank and
// "--auto-launch".
[[nodiscard]] std::string autostart_command(std::string_view executable);
// "SkelvoranAdmin" for the default identifier, else the identifier + ".admin".
[[nodiscard]] std::string admin_task_name(std::string_view identifier,
                                          std::string_view default_identifier);

// The StartupApproved value that approves an entry: 02 and eleven zeros.
inline constexpr std::array<std::uint8_t, 12> kStartupApprovedOn = {2, 0, 0, 0, 0, 0,
                                                                    0, 0, 0, 0, 0, 0};
// Whether a StartupApproved value lets its entry run: a value shorter than
// 8 bytes does, a longer one when its last 8 bytes are all 0.
[[nodiscard]] bool startup_approved_allows(std::span<const std::uint8_t> value);

// The 22 lines of the elevated task's definition (UTF-8, each ending in a
// line feed): no trigger, highest available run level, the executable with
// "--skelvoran-admin-restarted".
[[nodiscard]] std::string admin_task_xml(std::string_view executable);
// The bytes of the task definition file: UTF-16 little-endian with a
// byte-order mark, as the Task Scheduler's tool reads it.
[[nodiscard]] std::string admin_task_file_bytes(std::string_view executable);

// Whether a relaunch may use the elevated task: every argument after the
// program name is "--skelvoran-admin-restarted" or "--auto-launch" (none at
// all included). Other arguments need the shell's elevation, which passes
// them on.
[[nodiscard]] bool admin_task_serves(std::span<const std::string> arguments);
// The parameters of the shell's elevated start: the arguments without any
// "--skelvoran-admin-restarted", then that marker, each quoted by the
// Windows rules, joined by blanks.
[[nodiscard]] std::string elevated_parameters(std::span<const std::string> arguments);
// Whether the task scheduler's listing of a task names this executable
// (ASCII case ignored): a task of another copy of the program is not run.
[[nodiscard]] bool task_listing_names(std::string_view listing, std::string_view executable);

// The XDG autostart entry of a Linux desktop: its file name (the entry's
// name in lower case, blanks as "-", other characters outside letters,
// digits, ".", "_" and "-" dropped, ".desktop" appended) and its contents.
[[nodiscard]] std::string xdg_autostart_file_name(std::string_view name);
[[nodiscard]] std::string xdg_autostart_entry(const AutostartEntry& entry);
// One argument of a desktop entry's Exec key, quoted when it needs it, with
// the escapes of the Exec key and of the string value applied.
[[nodiscard]] std::string desktop_exec_argument(std::string_view argument);
// Whether an autostart entry file asks to run: its [Desktop Entry] group
// holds neither "Hidden=true" nor "X-GNOME-Autostart-enabled=false".
[[nodiscard]] bool xdg_autostart_entry_enabled(std::string_view contents);

// Start at log-on for the current user.
class AutostartService {
 public:
  virtual ~AutostartService() = default;
  // Registers the entry (on Windows an unremovable machine-wide entry of
  // the same name may stay the only one instead; the backend logs that).
  [[nodiscard]] virtual Result<void> enable(const AutostartEntry& entry) = 0;
  [[nodiscard]] virtual Result<void> disable(const AutostartEntry& entry) = 0;
  [[nodiscard]] virtual Result<bool> is_enabled(const AutostartEntry& entry) = 0;
};

// Running with administrator rights.
class ElevationService {
 public:
  virtual ~ElevationService() = default;
  // False where the desktop has no elevation (Linux): the rest then answers
  // "not available".
  [[nodiscard]] virtual bool available() const = 0;
  [[nodiscard]] virtual bool process_is_elevated() = 0;
  // Writes (or rewrites) the on-demand elevated task for the executable.
  [[nodiscard]] virtual Result<void> create_admin_task(std::string_view task,
                                                       const std::filesystem::path& executable) = 0;
  // Removes the task; a task that does not exist is removed already.
  [[nodiscard]] virtual Result<void> remove_admin_task(std::string_view task) = 0;
  // Starts the executable elevated: through the task when it serves, else
  // through the shell's consent prompt. True when the elevated process was
  // started.
  [[nodiscard]] virtual bool run_admin_task(std::string_view task,
                                            const std::filesystem::path& executable,
                                            std::span<const std::string> arguments) = 0;
};

// The error of an operation that this desktop has no means for.
[[nodiscard]] Error elevation_not_available();

}  // namespace sv::os
