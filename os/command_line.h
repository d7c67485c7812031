#pragma once

// Command-line arguments: quoting for processes started through Windows
// (core/process/command_line.h), and the marks that a start of the program
// carries for itself only.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/process/command_line.h"

namespace sv::os {

// "--relaunched-after-crash" <count>: the process is a relaunch after that
// many crashes within the crash window.
inline constexpr std::string_view kRelaunchedAfterCrash = "--relaunched-after-crash";
// The process runs in degraded mode after crashes.
inline constexpr std::string_view kCrashDegraded = "--crash-degraded";
// Backup archives are recognised by this extension, ASCII case ignored.
inline constexpr std::string_view kBackupFileExtension = "skelvoranbak";

// The quoting rules of Windows command lines live with the core's child
// processes; the OS layer quotes with them as well.
using core::process::quote_installer_argument;
using core::process::quote_windows_argument;

// Whether the argument names a backup file by its extension.
[[nodiscard]] bool names_backup_file(std::string_view argument);

// `arguments` without the marks of a crash relaunch: "--relaunched-after-crash"
// with the count after it, and "--crash-degraded".
[[nodiscard]] std::vector<std::string> without_crash_marks(std::span<const std::string> arguments);

}  // namespace sv::os
