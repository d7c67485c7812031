#pragma once

// Command-line arguments: quoting for processes started through Windows,
// which hands a child one command line that the child's C runtime splits
// again, and the marks that a start of the program carries for itself only.

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace sv::os {

// "--relaunched-after-crash" <count>: the process is a relaunch after that
// many crashes within the crash window.
inline constexpr std::string_view kRelaunchedAfterCrash = "--relaunched-after-crash";
// The process runs in degraded mode after crashes.
inline constexpr std::string_view kCrashDegraded = "--crash-degraded";
// Backup archives are recognised by this extension, ASCII case ignored.
inline constexpr std::string_view kBackupFileExtension = "skelvoranbak";

// One argument quoted so that the Microsoft C runtime (and
// CommandLineToArgvW) splits it back into exactly this text.
[[nodiscard]] std::string quote_windows_argument(std::string_view text);

// One argument of the setup program's command line: enclosed in double
// quotes when it is empty or holds a tab, a blank or a "/"; every double
// quote gets a backslash before it and a run of backslashes right before a
// double quote is doubled, enclosed or not; an enclosed argument's trailing
// backslashes are doubled before the closing quote.
[[nodiscard]] std::string quote_installer_argument(std::string_view text);

// Whether the argument names a backup file by its extension.
[[nodiscard]] bool names_backup_file(std::string_view argument);

// `arguments` without the marks of a crash relaunch: "--relaunched-after-crash"
// with the count after it, and "--crash-degraded".
[[nodiscard]] std::vector<std::string> without_crash_marks(std::span<const std::string> arguments);

}  // namespace sv::os
